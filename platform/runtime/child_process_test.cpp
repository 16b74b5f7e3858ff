#include <gtest/gtest.h>
#include "platform/runtime/child_process.hpp"
