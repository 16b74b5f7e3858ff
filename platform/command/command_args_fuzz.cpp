// The page's command arguments into the dispatcher's argument decoding: any
// argument object, read as every type a command asks for, gives a value or
// the failure text for the page, and nothing else.
#include "platform/command/command.hpp"
#include "platform/fuzz/fuzz.hpp"

namespace {

template <class T>
void decode_each(const app::Args& args, const platform::json::Json& object) {
  for (const auto& key : {"id", "path", "cols", "rows", "data", "install", "status", "automation", "missing"}) {
    auto value = args.get<T>(key);
    if (!value) {
      FUZZ_CHECK(value.error().rfind("invalid args `" + std::string{key} + "` for command `fuzz`: ", 0) == 0);
    } else if constexpr (!app::is_optional<T>::value) {
      FUZZ_CHECK(object.is_object() && object.contains(key));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto object = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!object) return 0;
  const app::Args args{"fuzz", *object};
  decode_each<std::string>(args, *object);
  decode_each<bool>(args, *object);
  decode_each<std::uint16_t>(args, *object);
  decode_each<std::uint32_t>(args, *object);
  decode_each<std::uint64_t>(args, *object);
  decode_each<std::int64_t>(args, *object);
  decode_each<double>(args, *object);
  decode_each<std::optional<std::string>>(args, *object);
  decode_each<std::optional<std::int64_t>>(args, *object);
  decode_each<std::vector<std::string>>(args, *object);
  decode_each<std::vector<std::uint32_t>>(args, *object);
  decode_each<platform::json::Json>(args, *object);
  return 0;
}
