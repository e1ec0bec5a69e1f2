// A fuzz target's family "fam": a database with empty SOM and MOS data
// sets, open for the process, and internal errors thrown as exceptions.
#pragma once

#include "fuzz/fuzz_support.h"
#include "tests/support/internal_error.h"

struct FUZZ_FAMILY {
  FUZZ_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
};

// The process's family, made on first use (messages silenced); `prepare`
// writes what else the target needs before the database is opened.
template <class PREPARE>
FUZZ_FAMILY& fuzz_family(const PREPARE& prepare) {
  static FUZZ_FAMILY* const instance = [&] {
    fuzz_silence_messages();
    auto* family = new FUZZ_FAMILY;
    family->database.write_empty_som_and_mos();
    prepare(family->database);
    family->database.open();
    return family;
  }();
  return *instance;
}
