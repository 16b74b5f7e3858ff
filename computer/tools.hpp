// The computer-use tool list and the two result shapes every tool call ends
// in. Pure JSON builders; objects keep their keys sorted on the wire.
#pragma once

#include <string_view>

#include "computer/desktop.hpp"
#include "platform/json/json.hpp"

namespace computer_use {

using platform::json::Json;

// The ten tool descriptors, in the order the agent should consider them.
Json tools();

// x and y of the latest screenshot, then every member of `extra` (an object)
// on top.
Json point_properties(const Json& extra);

// A target is a ref or a point, so nothing is required.
Json target_schema(const Json& extra);

Json text_result(std::string_view text, bool is_error);

// The message with the image size, then the JPEG; no "isError" member.
Json image_result(std::string_view message, const computer_input::EncodedShot& shot);

}  // namespace computer_use
