// The portal's answers into their decoding: a Response signal's parameters
// into the results of CreateSession and of Start, and a property value into
// AvailableDeviceTypes. The input is a serialised GVariant of the expected
// type (bytes from the bus, trusted by nothing) or a value in GVariant's text
// form. Whatever it holds, the decoding gives a result or one of the texts
// the portal client already shows; a value decodes the same as its normal
// form and as its printed text read back, a session path is an object path
// and the saved restore token is UTF-8.
#include <set>

#include "computer/wayland/portal_reply.hpp"
#include "platform/fuzz/fuzz.hpp"
#include "platform/json/json.hpp"

namespace {

using namespace computer_wayland;

struct Owned {
  GVariant* value = nullptr;
  explicit Owned(GVariant* v) : value(v != nullptr ? g_variant_take_ref(v) : nullptr) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (value != nullptr) g_variant_unref(value);
  }
};

bool known_response_error(const std::string& text) {
  static const std::set<std::string> fixed{
      "Screen control wasn't allowed: the system dialog was closed or denied.",
      "The desktop portal failed: Portal request didn't succeed: Other",
  };
  return fixed.count(text) > 0 ||
         text.starts_with("The desktop portal failed: Portal request didn't succeed: unknown response code ");
}

std::string created_outcome(const Response& response) {
  auto path = created_session(response);
  if (!path) {
    FUZZ_CHECK(known_response_error(path.error()) || path.error() == "The desktop portal failed: the portal named no session");
    return "error " + path.error();
  }
  FUZZ_CHECK(response.code == 0);
  FUZZ_CHECK(g_variant_is_object_path(path->c_str()));
  return "session " + *path;
}

std::string started_outcome(const Response& response) {
  auto started = started_session(response);
  if (!started) {
    static const std::set<std::string> texts{
        "Screen control needs both the mouse and the keyboard. Allow both in the dialog.",
        "No screen was shared. Pick a screen in the dialog.",
        "The portal didn't say how big the screen is.",
    };
    FUZZ_CHECK(known_response_error(started.error()) || texts.count(started.error()) > 0);
    return "error " + started.error();
  }
  FUZZ_CHECK(response.code == 0);
  FUZZ_CHECK(started->size.width >= 1 && started->size.height >= 1);
  if (started->restore_token) FUZZ_CHECK(platform::text::is_valid_utf8(*started->restore_token));
  return "started " + std::to_string(started->size.width) + "x" + std::to_string(started->size.height) + " node " +
         std::to_string(started->node) + " token " + started->restore_token.value_or("(none)");
}

std::string devices_outcome(GVariant* value) {
  auto ready = devices_offered(value);
  if (!ready) {
    FUZZ_CHECK(ready.error() == "The desktop portal failed: AvailableDeviceTypes is not an unsigned 32-bit number" ||
               ready.error().starts_with("The desktop portal failed: unknown device types "));
    return "error " + ready.error();
  }
  return *ready ? "ready" : "not ready";
}

// What every decoder makes of one value, as one text to compare.
std::string outcome(GVariant* value, bool property) {
  if (property) return devices_outcome(value);
  auto response = read_response(value);
  if (!response) {
    FUZZ_CHECK(!g_variant_is_of_type(value, G_VARIANT_TYPE("(ua{sv})")));
    return "not a response";
  }
  FUZZ_CHECK(response->results && g_variant_is_of_type(response->results.get(), G_VARIANT_TYPE_VARDICT));
  return created_outcome(*response) + "\n" + started_outcome(*response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::fuzz::Input input{data, size};
  const auto mode = input.byte();
  const bool text_form = (mode & 1) != 0;
  // A property answer is the "v" of Properties.Get's "(v)"; a Response
  // signal's parameters are "(ua{sv})" when they are what the portal sends.
  const bool property = (mode & 2) != 0;
  const auto rest = input.rest();

  GVariant* made = nullptr;
  if (text_form) {
    const std::string text{rest};
    const GVariantType* type = (mode & 4) != 0 ? nullptr : (property ? G_VARIANT_TYPE_UINT32 : G_VARIANT_TYPE("(ua{sv})"));
    made = g_variant_parse(type, text.data(), text.data() + text.size(), nullptr, nullptr);
    if (made == nullptr) return 0;
  } else {
    GBytes* bytes = g_bytes_new(rest.data(), rest.size());
    if (property) {
      GVariant* boxed = g_variant_new_from_bytes(G_VARIANT_TYPE_VARIANT, bytes, FALSE);
      made = g_variant_get_variant(boxed);
      g_variant_unref(boxed);
    } else {
      made = g_variant_new_from_bytes(G_VARIANT_TYPE("(ua{sv})"), bytes, FALSE);
    }
    g_bytes_unref(bytes);
  }
  Owned value{made};

  const auto first = outcome(value.value, property);

  // The normal form says the same.
  Owned normal{g_variant_get_normal_form(value.value)};
  FUZZ_CHECK(outcome(normal.value, property) == first);

  // So does the printed text, read back with its type.
  gchar* printed = g_variant_print(value.value, TRUE);
  GVariant* reread = g_variant_parse(g_variant_get_type(value.value), printed, nullptr, nullptr, nullptr);
  g_free(printed);
  if (reread != nullptr) {
    Owned again{reread};
    FUZZ_CHECK(outcome(again.value, property) == first);
  }
  return 0;
}
