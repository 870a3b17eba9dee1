# Sourced by the tier's scripts: chooses the JVM of this width (status 77 when
# there is none) and sets `launch` to the command that starts it and `kind` to
# "built" or "given"; winpath turns a path into the Windows form the JVM reads.
jvm=${!ORVIWIN_JVM_VARIABLE:-}
kind=given
if [ -z "$jvm" ]; then
  if [ -n "${ORVIWIN_JVM_NOT_BUILT:-}" ]; then
    echo "Not run: no ${ORVIWIN_JVM_BITS}-bit JVM for the Java tests: $ORVIWIN_JVM_NOT_BUILT. Set" \
         "$ORVIWIN_JVM_VARIABLE to a java.exe, or ORVIWIN_AVIAN_SOURCE to the JVM's source, and build again."
    exit 77
  fi
  if [ ! -f "$ORVIWIN_JVM_BUILT" ]; then
    echo "Not run: no ${ORVIWIN_JVM_BITS}-bit JVM for the Java tests. Set $ORVIWIN_JVM_VARIABLE to a java.exe, or" \
         "ORVIWIN_AVIAN_SOURCE to the JVM's source, and build again."
    exit 77
  fi
  jvm=$ORVIWIN_JVM_BUILT
  kind=built
fi

case "$(uname -s)" in
  MINGW* | MSYS* | CYGWIN*) native=1 ;;
  *) native=0 ;;
esac
winpath() {
  if [ $native -eq 1 ]; then
    cygpath -w "$1"
  else
    local path
    path=$(readlink -f "$1")
    printf 'Z:%s' "${path//\//\\}"
  fi
}
if [ $native -eq 0 ] && [[ ${jvm,,} == *.exe ]]; then
  launch=("$ORVIWIN_WINE_RUN" "$jvm")
else
  launch=("$jvm")
fi


# For the scripts that start the JVM on the jar of dist/ with nothing on
# java.library.path: an emptied work directory holding the empty directory
# they pass, `jar`, `dist`, and `library`, the DLL of this width that dist/
# must hold.
start_from_dist() {
  work=$ORVIWIN_JVM_WORK
  rm -rf "$work"
  mkdir -p "$work/empty"
  jar=$ORVIWIN_JVM_JAR
  dist=$(dirname "$jar")
  library=orviwin$ORVIWIN_JVM_BITS
  [ -f "$dist/$library.dll" ] || { echo "FAILED: no $dist/$library.dll: build with scripts/setup.sh's orviwin_build"; exit 1; }
  echo "JVM ($kind): $jvm"
}
