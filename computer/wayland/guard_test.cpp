#include "computer/wayland/guard.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "computer/testing/scoped_env.hpp"
#include "computer/wayland/testing/listener.hpp"

namespace {

using namespace std::chrono_literals;
using computer_wayland::Bridge;
using computer_wayland::guard;
using computer_wayland::testing::Listener;

const std::string couldnt_ask(computer_wayland::couldnt_ask);
const std::string own_window(computer_wayland::own_window);

std::string outcome(const tl::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

void send_text(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

Listener::Script reply(std::string text) {
  return [text](int fd) { send_text(fd, text); };
}

TEST(Guard, AsksWithOneExactLine) {
  Listener listener(reply("{\"onBrivane\":false}\n"));
  EXPECT_EQ(outcome(guard(Bridge{listener.addr(), "tok\"en"}, "point")), "ok");
  EXPECT_EQ(listener.request(), "{\"guard\":\"point\",\"token\":\"tok\\\"en\"}\n");
  EXPECT_EQ(outcome(guard(Bridge{listener.addr(), "t"}, "focus")), "ok");
  EXPECT_EQ(listener.request(), "{\"guard\":\"focus\",\"token\":\"t\"}\n");
}

TEST(Guard, ReadsOnlyABooleanOnBrivane) {
  struct Case {
    std::string reply;
    std::string result;
  } cases[] = {
      {"{\"onBrivane\":false}", "ok"},
      {"{\"onBrivane\":false}\r\n", "ok"},
      {"{\"onBrivane\":false}\n{\"onBrivane\":true}\n", "ok"},
      {"{\"onBrivane\":true}\n", own_window},
      {"{\"onBrivane\":true,\"other\":1}\n", own_window},
      {"{\"other\":1,\"onBrivane\":false}\n", "ok"},
      {"{\"onBrivane\":\"false\"}\n", couldnt_ask},
      {"{\"onBrivane\":0}\n", couldnt_ask},
      {"{\"onBrivane\":null}\n", couldnt_ask},
      {"{}\n", couldnt_ask},
      {"[false]\n", couldnt_ask},
      {"false\n", couldnt_ask},
      {"\n", couldnt_ask},
      {"", couldnt_ask},
      {"{\"onBrivane\":false", couldnt_ask},
      {"{\"onBrivane\":false,\"x\":\"\xff\"}\n", couldnt_ask},
      {std::string(9000, ' ') + "{\"onBrivane\":false}\n", couldnt_ask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 60));
    Listener listener(reply(c.reply));
    EXPECT_EQ(outcome(guard(Bridge{listener.addr(), "t"}, "point")), c.result);
  }
}

TEST(Guard, GivesUpAfterThreeSecondsInAll) {
  struct Case {
    std::string name;
    Listener::Script script;
  } cases[] = {
      {"silence",
       [](int fd) {
         char c;
         while (::recv(fd, &c, 1, 0) > 0) {
         }
       }},
      {"dribbling",
       [](int fd) {
         for (int i = 0; i < 40; ++i) {
           if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) return;
           std::this_thread::sleep_for(100ms);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener(c.script);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(guard(Bridge{listener.addr(), "t"}, "point")), couldnt_ask);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 3800ms);
  }
}

TEST(Guard, RefusesWithoutConnectingAnywhereButLoopback) {
  Listener listener(reply("{\"onBrivane\":false}\n"));
  const std::string port = std::to_string(listener.port());
  const std::string addresses[] = {
      "localhost:" + port, "0.0.0.0:" + port, "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
      "127.0.0.1:+" + port, "127.0.0.1: " + port, "127.1:" + port, "::1:" + port, "[::2]:" + port,
      " 127.0.0.1:" + port, "10.0.0.1:" + port, "",
  };
  for (const auto& addr : addresses) {
    SCOPED_TRACE(addr);
    EXPECT_EQ(outcome(guard(Bridge{addr, "t"}, "point")), couldnt_ask);
  }
  EXPECT_EQ(listener.connections(), 0);
  EXPECT_EQ(outcome(guard(std::nullopt, "focus")), couldnt_ask);
}

TEST(Guard, ARefusedConnectionCannotAsk) {
  int port;
  {
    Listener gone(reply(""));
    port = gone.port();
  }
  EXPECT_EQ(outcome(guard(Bridge{"127.0.0.1:" + std::to_string(port), "t"}, "point")), couldnt_ask);
}

TEST(Guard, TheBridgeNeedsBothVariables) {
  using computer_testing::ScopedEnv;
  {
    ScopedEnv addr("BRIVANE_WORKSPACE_BRIDGE", "127.0.0.1:1");
    ScopedEnv token("BRIVANE_WORKSPACE_TOKEN", std::nullopt);
    EXPECT_FALSE(computer_wayland::bridge_from_env());
  }
  {
    ScopedEnv addr("BRIVANE_WORKSPACE_BRIDGE", std::nullopt);
    ScopedEnv token("BRIVANE_WORKSPACE_TOKEN", "t");
    EXPECT_FALSE(computer_wayland::bridge_from_env());
  }
  ScopedEnv addr("BRIVANE_WORKSPACE_BRIDGE", "");
  ScopedEnv token("BRIVANE_WORKSPACE_TOKEN", "");
  auto bridge = computer_wayland::bridge_from_env();
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->addr, "");
  EXPECT_EQ(bridge->token, "");
}

}  // namespace
