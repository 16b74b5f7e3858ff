// The harness status the page sees ("server-status", `server_status`); the
// notification record carried on the in-process bus comes with it.
#pragma once

#include <string>
#include <variant>

#include "harness/notification.hpp"
#include "platform/json/json.hpp"

namespace harness {

struct ServerStatus {
  struct Starting {
    bool operator==(const Starting&) const = default;
  };
  struct Ready {
    std::string binary;      // the executable's path as displayed text
    std::string home;        // as the harness reported it, possibly empty
    std::string user_agent;  // possibly empty
    bool operator==(const Ready&) const = default;
  };
  struct MissingBinary {
    bool operator==(const MissingBinary&) const = default;
  };
  struct Stopped {
    std::string message;
    bool operator==(const Stopped&) const = default;
  };

  std::variant<Starting, Ready, MissingBinary, Stopped> value;

  static ServerStatus starting() { return {Starting{}}; }
  static ServerStatus ready(std::string binary, std::string home, std::string user_agent) {
    return {Ready{std::move(binary), std::move(home), std::move(user_agent)}};
  }
  static ServerStatus missing_binary() { return {MissingBinary{}}; }
  static ServerStatus stopped(std::string message) { return {Stopped{std::move(message)}}; }

  // {"state": ..., then the variant's members in their fixed order}.
  platform::json::Record to_json() const;

  bool operator==(const ServerStatus&) const = default;
};

}  // namespace harness
