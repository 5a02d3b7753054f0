// The answers of the post objects as the host's post response receives them.
#include "common/radPostedRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/jixhostPostResponse.h"
#include "welt/weltPtr.h"
#include "zep/zepException.h"

namespace {

// The host counts an answer in a signed 32-bit length: every answer it is
// handed is announced with the length of the bytes that follow, and one
// that the count cannot tell is refused before anything is announced. The
// refused rows hand a short buffer with a long length; the refusal must
// come before a single byte is read.
TEST(SendPostResponseTest, AnnouncesOnlyLengthsTheHostCanCount) {
  struct Row {
    uint32_t length;
    bool refused;
  };
  const std::string bytes = "<?xml version = \"1.0\"?><x/>";
  const Row rows[] = {
      {0, false},
      {1, false},
      {static_cast<uint32_t>(bytes.size()), false},
      {0x80000000u, true},
      {0x80000000u + static_cast<uint32_t>(bytes.size()), true},
      {UINT32_MAX, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.length));
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    IRadPostResponse* target = static_cast<IRadHttpPostResponse*>(response);
    if (!row.refused) {
      EXPECT_EQ(static_cast<int32_t>(row.length),
                radProviderUtility::SendPostResponse(target, "owner", bytes.data(), row.length));
      EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(row.length)}, response->ContentLengths());
      EXPECT_EQ(bytes.substr(0, row.length), response->Content());
      EXPECT_EQ(1, response->Completions());
      continue;
    }
    bool threw = false;
    try {
      radProviderUtility::SendPostResponse(target, "owner", bytes.data(), row.length);
    } catch (const zepException& e) {
      threw = true;
      EXPECT_EQ(E_INVALIDARG, e.GetResult());
      EXPECT_EQ(std::string("owner: the answer is longer than a content length can tell"), e.GetMessage());
    }
    EXPECT_TRUE(threw);
    EXPECT_TRUE(response->ContentLengths().empty());
    EXPECT_EQ(0, response->SendCalls());
    EXPECT_EQ(0, response->Completions());
  }
}

}  // namespace
