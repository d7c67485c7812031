#pragma once

// The value of a step a benchmark cannot go on without: a failure ends the
// benchmark program with the step's name and the error.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/error.h"

namespace sv::bench {

template <class T>
T must(sv::Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().full().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

}  // namespace sv::bench
