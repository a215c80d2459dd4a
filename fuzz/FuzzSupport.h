#pragma once
// Shared by the fuzz targets.

// A reference reading checks the code under test. Its own branches are no
// guide for the fuzzer and cost a trace call per comparison, so it is left
// out of the coverage instrumentation (the sanitizers still watch it).
// (_Pragma takes one string literal: the line cannot be split.)
// clang-format off
#define VARTEK_REFERENCE_BEGIN \
    _Pragma("clang attribute push(__attribute__((no_sanitize(\"coverage\"))), apply_to = function)")
// clang-format on
#define VARTEK_REFERENCE_END _Pragma("clang attribute pop")
