# Sourced by the packers: archives whose bytes depend on their files' contents
# alone. Entries are sorted by name, owned by root, stamped with
# SOURCE_DATE_EPOCH, and readable by all.

# reproducible_tar_gz PARENT NAME OUTPUT: PARENT/NAME as OUTPUT, a .tar.gz.
reproducible_tar_gz() {
  local parent=$1 name=$2 output=$3
  tar -C "$parent" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode=u+w,go-w,a+rX --format=gnu -cf - "$name" |
    gzip -9n >"$output"
}

# reproducible_zip PARENT NAME OUTPUT: PARENT/NAME as OUTPUT, a .zip.
reproducible_zip() {
  local parent=$1 name=$2 output=$3
  rm -f "$output"
  chmod -R u+w,go-w,a+rX "$parent/$name"
  find "$parent/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$parent" && find "$name" -print | sort | TZ=UTC zip -X -q -y -@ "$output")
}
