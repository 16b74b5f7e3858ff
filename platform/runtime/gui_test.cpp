#include <gtest/gtest.h>
#include "platform/runtime/gui.hpp"
