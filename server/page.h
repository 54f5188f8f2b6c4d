#pragma once
#include <string_view>

// The counting page, joined from page/ at build time; holds "__TS_TOKEN__" once.
extern const std::string_view pageText;
