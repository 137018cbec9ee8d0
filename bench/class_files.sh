# Sourced by the DOS benchmarks (dosbox.sh, dosbox_cycles.sh, freedos.sh):
# one file per class of $classes, F1.BIN, F2.BIN, ... in DIR, made by
# $make_data at $mib MiB; NAME+tables puts both tables, right, in the
# file's last 8 KiB, so that a check times the search alone. Sets `names`
# (the classes in order) and `count`, and writes DIR's checksums to
# $work/before.sha256, so that a run can show it changed no file.
make_class_files() {  # DIR
    local dir=$1 class i=0
    names=()
    for class in $classes; do
        i=$((i + 1))
        names+=("$class")
        if [ "${class%+tables}" != "$class" ]; then
            "$make_data" "${class%+tables}" "$mib" "$dir/F$i.BIN" --tables-near-end
        else
            "$make_data" "$class" "$mib" "$dir/F$i.BIN"
        fi
    done
    count=$i
    (cd "$dir" && sha256sum F*.BIN) > "$work/before.sha256"
}
