#!/usr/bin/env bash
# Sourced by arm64-sysroot.sh and arm64-chroot.sh. The Debian archive is the
# one this machine's apt already uses: no mirror is named here.

fail() {
  echo "$*" >&2
  exit 1
}

# orviwin_identity RECIPE PINS: what a tree is made from, the pins and the
# recipe's number (raised with any change to what goes into it); the tree's
# .orviwin-ready holds the identity it was made with.
orviwin_identity() {
  (echo "recipe $1"; cat "$2") | sha256sum | cut -d' ' -f1
}

# orviwin_debian_sources TYPE: one-line apt entries of TYPE (deb or deb-src)
# for every bookworm suite that the host's own apt sources list, in both of
# apt's formats, with the keyring each entry is signed by.
orviwin_debian_sources() {
  local type=$1 file files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && files+=("$file")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v type="$type" '
    function flush(   t, u, s, nt, nu, ns, i, j, k, T, U, S, opts) {
      if (types != "" && enabled != "no") {
        nt = split(types, T, " "); nu = split(uris, U, " "); ns = split(suites, S, " ")
        opts = signed != "" ? "[signed-by=" signed "] " : ""
        for (i = 1; i <= nt; i++) if (T[i] == "deb")
          for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
            if (S[k] ~ /^bookworm(-|$)/) print type " " opts U[j] " " S[k] " " components
      }
      types = uris = suites = components = signed = enabled = ""
    }
    FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
    /^[ \t]*#/ { next }
    deb822 && /^[ \t]*$/ { flush(); next }
    deb822 {
      field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
      if (field == "types") types = $0
      else if (field == "uris") uris = $0
      else if (field == "suites") suites = $0
      else if (field == "components") components = $0
      else if (field == "signed-by") signed = $0
      else if (field == "enabled") enabled = tolower($0)
      next
    }
    $1 == "deb" {
      opts = ""
      if ($2 ~ /^\[/) {
        opts = $2; i = 3
        while (opts !~ /\]$/) opts = opts " " $(i++)
      } else i = 2
      uri = $i; suite = $(i + 1); comps = ""
      for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
      gsub(/arch=[^ \]]*/, "", opts); if (opts ~ /^\[ *\]$/) opts = ""
      if (suite ~ /^bookworm(-|$)/) print type " " (opts == "" ? "" : opts " ") uri " " suite " " comps
    }
    END { flush() }
  ' "${files[@]}"
}
