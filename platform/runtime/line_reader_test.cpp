#include <gtest/gtest.h>
#include "platform/runtime/line_reader.hpp"
