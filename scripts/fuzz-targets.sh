# Sourced by scripts/run-fuzzers and scripts/minimize-corpus: the targets,
# and per target its seeds beside fuzz/seeds/<target>/ and fuzz/corpus/<target>/,
# its longest input and its flags. Run from the source tree's top.

fuzz_targets=(utn_json utn_file utn_tables utn_model utn_som pdev_category pdev_vid_mos pdev_rails pdev_check pdev_alloc)

# Seeds per target, besides fuzz/corpus/<target>/ and fuzz/seeds/<target>/
# (recipes for large inputs, fuzz/fuzz_shapes.h, and the check's growths).
seeds_of() {
  case "$1" in
    utn_json) echo "data/devdb" ;;
    utn_file) echo "fuzz/corpus/utn_json data/devdb" ;;  # the same texts, read as files
    utn_tables) ;;  # its inputs start with a byte that picks the table: fuzz/corpus/utn_tables
    utn_model) echo "data/devdb/helix/micro/model" ;;
    utn_som) echo "data/devdb/helix/ddb_helix_som_pwr.json" ;;
    pdev_category) echo "data/devdb/helix/micro" ;;
    pdev_vid_mos) echo "data/devdb/helix/ddb_helix_vid_pwr.json data/devdb/helix/ddb_helix_mos_pwr.json" ;;
    pdev_rails) echo "data/devdb/helix/supply" ;;
    pdev_check) ;;  # its inputs are edits of the sample database, not files
    pdev_alloc) ;;  # its inputs start with the allocation to fail: fuzz/seeds/pdev_alloc
  esac
}

# The longest input of a target. Where the size of the data matters (the
# JSON texts of every target but the check's), a megabyte: long names and
# values, wide members; larger shapes come from recipes (fuzz/fuzz_shapes.h),
# which stand for up to 16 MiB. The check's input is an edit of a few bytes
# (its growths make the data large), the allocation target's a category
# data set of up to 64 KiB besides its recipes (each input runs the whole
# sequence twice).
max_len_of() {
  case "$1" in
    pdev_check) echo 4096 ;;
    pdev_alloc) echo 65536 ;;
    *) echo 1048576 ;;
  esac
}

# Flags of a target beyond the common ones. pdev_check writes each input's
# database to a folder of its own (the store keeps what it read of a path for
# the process), so every input keeps a little memory on purpose; libFuzzer's
# leak check after each such input would scan the heap every time. Leaks are
# still looked for when the run ends.
flags_of() {
  case "$1" in
    pdev_check) echo "-detect_leaks=0" ;;
  esac
}

# What the committed inputs (fuzz/corpus and fuzz/seeds together) may hold;
# tests/fuzz/corpus_size_test.py checks it, scripts/minimize-corpus keeps to it.
corpus_limit_bytes=4194304
corpus_limit_files=5000
