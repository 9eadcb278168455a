#include "tavik/osa/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tavik::osa {
namespace {

std::string Expected(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Expected(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[8192];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

TEST(ExceptionTest, FormattedMessageMatchesVsnprintfAtAnyLength) {
  const std::string long_text(5000, 'x');
  EXPECT_EQ(Exception("%d-%s-%.2f", 42, "abc", 1.5).ToString(), "42-abc-1.50");
  EXPECT_STREQ(Exception("%d-%s-%.2f", 42, "abc", 1.5).what(), "42-abc-1.50");
  // Several variadic arguments of different widths read after the measuring
  // pass: a va_list consumed twice would garble the second pass.
  EXPECT_EQ(
      Exception("%s|%lld|%s|%c", long_text.c_str(), 123456789012345LL, "tail", 'z').ToString(),
      Expected("%s|%lld|%s|%c", long_text.c_str(), 123456789012345LL, "tail", 'z'));
  EXPECT_EQ(Exception("%s", long_text.c_str()).ToString().size(), 5000u);
}

TEST(ExceptionTest, FormatWithNoTextGivesEmptyMessage) {
  EXPECT_EQ(Exception("%s", "").ToString(), "");
  EXPECT_STREQ(Exception("%s", "").what(), "");
}

TEST(ExceptionTest, StringMessageIsNotTakenAsFormat) {
  const std::string outside = "100%s %n %d";
  EXPECT_EQ(Exception(outside).ToString(), outside);
  EXPECT_EQ(IOException(outside).ToString(), outside);
}

TEST(ExceptionTest, CopyDropsLocationAssignmentKeepsIt) {
  Exception original(std::string("boom"));
  original.SetLocation("src/Foo.cpp", 17);
  ASSERT_EQ(original.GetFile(), "src/Foo.cpp");
  ASSERT_EQ(original.GetLine(), 17u);

  Exception copy(original);
  EXPECT_EQ(copy.ToString(), "boom");
  EXPECT_EQ(copy.GetFile(), "");
  EXPECT_EQ(copy.GetLine(), 0u);

  Exception assigned(std::string("other"));
  assigned = original;
  EXPECT_EQ(assigned.ToString(), "boom");
  EXPECT_EQ(assigned.GetFile(), "src/Foo.cpp");
  EXPECT_EQ(assigned.GetLine(), 17u);

  assigned = assigned;
  EXPECT_EQ(assigned.ToString(), "boom");
}

TEST(ExceptionTest, SubclassCopiesKeepTheirFieldAndDropLocation) {
  LockException lock("Timeout", LockException::kLockTimeout);
  lock.SetLocation("a.cpp", 3);
  LockException lock_copy(lock);
  EXPECT_EQ(lock_copy.GetError(), LockException::kLockTimeout);
  EXPECT_EQ(lock_copy.GetLine(), 0u);
  LockException lock_assigned("x", LockException::kLockFailed);
  lock_assigned = lock;
  EXPECT_EQ(lock_assigned.GetError(), LockException::kLockTimeout);
  EXPECT_EQ(lock_assigned.GetLine(), 3u);

  Signal sig(2);
  sig.SetLocation("b.cpp", 9);
  Signal sig_copy(sig);
  EXPECT_EQ(sig_copy.GetSignal(), 2);
  EXPECT_EQ(sig_copy.ToString(), "signal: 2");
  EXPECT_EQ(sig_copy.GetFile(), "");
}

TEST(ExceptionTest, SignalMessageNamesTheNumber) {
  EXPECT_EQ(Signal(2).ToString(), "signal: 2");
  EXPECT_EQ(Signal(-7).ToString(), "signal: -7");
}

TEST(ExceptionTest, SubclassesAreCaughtAsBaseAndStdException) {
  try {
    throw LockException("Thread does not own lock", LockException::kLockFailed);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Thread does not own lock");
  }
  try {
    throw LockException("Lock Error", LockException::kLockInvalid);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Lock Error");
  }
  try {
    throw IOException("read failed");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "read failed");
  }
}

TEST(ExceptionTest, LockErrorCodesAndUnimplementedText) {
  EXPECT_EQ(LockException::kLockFailed, 0);
  EXPECT_EQ(LockException::kLockTimeout, 1);
  EXPECT_EQ(LockException::kLockInvalid, 2);
  EXPECT_STREQ(Exception::kUnimplemented, "unimplemented");
}

// A subclass with its own printf-style constructor builds its message through
// the protected formatter.
class FormattedError : public Exception {
 public:
  FormattedError(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    FormatMessage(format, args);
    va_end(args);
  }
};

TEST(ExceptionTest, SubclassFormatsThroughProtectedHelper) {
  EXPECT_EQ(FormattedError("%s:%d", "host", 80).ToString(), "host:80");
}

}  // namespace
}  // namespace tavik::osa
