# Maven's settings for the project's builds: plugins always from Debian's own
# repository, which takes Maven Central's place for them.
#   orviwin_maven_settings FILE LOCAL_REPOSITORY offline
#       nothing is downloaded: artifacts come from Debian's repository too,
#       and from the file repositories a build names
#   orviwin_maven_settings FILE LOCAL_REPOSITORY online
#       artifacts come from Maven Central, by name and version
orviwin_maven_settings() {
  local file=$1 local_repository=$2 mode=$3 offline=false repositories=""
  if [ "$mode" = offline ]; then
    offline=true
    repositories="<repositories><repository><id>debian</id><url>file:///usr/share/maven-repo</url></repository></repositories>"
  fi
  cat >"$file" <<SETTINGS
<settings>
  <localRepository>$local_repository</localRepository>
  <offline>$offline</offline>
  <profiles>
    <profile>
      <id>debian</id>
      $repositories
      <pluginRepositories>
        <pluginRepository><id>central</id><url>file:///usr/share/maven-repo</url></pluginRepository>
      </pluginRepositories>
    </profile>
  </profiles>
  <activeProfiles><activeProfile>debian</activeProfile></activeProfiles>
</settings>
SETTINGS
}
