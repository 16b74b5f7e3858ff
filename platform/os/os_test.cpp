#include "platform/os/os.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "platform/os/fd.hpp"

namespace platform::os {
namespace {

TEST(Os, ErrorTexts) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(error_text(std::error_code{EACCES, std::system_category()}), "Permission denied");
  EXPECT_EQ(error_text(std::make_error_code(std::errc::no_space_on_device)), "No space left on device");
  EXPECT_EQ(numbered_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(numbered_error_text(std::error_code{ENOTDIR, std::generic_category()}), "Not a directory (os error 20)");
}

TEST(Os, RandomUuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = random_uuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string{"89ab"}.find(id[19]), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Os, FdClosesOnceAndMovesItsDescriptor) {
  Fd first{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  ASSERT_TRUE(first);
  const int raw = first.get();
  Fd second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), raw);
  EXPECT_EQ(second.close(), 0);
  EXPECT_FALSE(second);
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

}  // namespace
}  // namespace platform::os
