/*
 * Pins how JSON text becomes the SDK's reply records through sdk_json::Read. Keys match exactly,
 * unknown keys are skipped, missing keys leave the default, and a value of the wrong type or range
 * throws a FormatError. Null is accepted for text, for the product list and for a whole record,
 * where it gives a null pointer, but not for numbers or booleans.
 */
#include "Assets/Scripts/SDK/TarqSDK/TarqSDKData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/errors.h"

namespace {

using sdk_json::Read;

TEST(TarqSDKDataTest, ReadsEveryFieldByItsExactKey) {
  // isBindMobile and isFirstLogin are JSON booleans, while isBindAccount and isGuestAccount are
  // integers: the 2 must arrive as 2 and not collapse to true.
  auto login = Read<TarqSDK_LoginSuccessData>(
      R"({"code":7,"message":"ok","platform":"gp","userId":"u1","token":"t","isBindMobile":true,)"
      R"("isBindAccount":1,"isGuestAccount":2,"isFirstLogin":true})");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->code, 7);
  EXPECT_EQ(login->message, "ok");
  EXPECT_EQ(login->platform, "gp");
  EXPECT_EQ(login->userId, "u1");
  EXPECT_EQ(login->token, "t");
  EXPECT_TRUE(login->isBindMobile);
  EXPECT_EQ(login->isBindAccount, 1);
  EXPECT_EQ(login->isGuestAccount, 2);
  EXPECT_TRUE(login->isFirstLogin);

  auto error = Read<TarqSDK_LoginErrorData>(
      R"({"code":-3,"message":"m","userId":"u","deleteDate":"2024-01-02"})");
  EXPECT_EQ(error->code, -3);
  EXPECT_EQ(error->message, "m");
  EXPECT_EQ(error->userId, "u");
  EXPECT_EQ(error->deleteDate, "2024-01-02");

  // The payment's keys mix letter cases; the lower-case forms set nothing.
  auto pay = Read<TarqSDK_PaySuccessData>(
      R"({"code":1,"message":"m","platform":"p","TQProductId":"q","ExtInfo":"e","OrderId":"o",)"
      R"("PlatformOrderId":"po","Sku":"s","PriceCurrencyCode":"USD",)"
      R"("PriceAmountMicros":9223372036854775807,"DefaultCurrency":"EUR",)"
      R"("DefaultAmountMicro":-9223372036854775808,"VirtualCurrency":"gem","VirtualCoinAmount":60,)"
      R"("tqProductId":"wrong","virtualCoinAmount":1,"DefaultAmountMicros":2})");
  EXPECT_EQ(pay->code, 1);
  EXPECT_EQ(pay->message, "m");
  EXPECT_EQ(pay->platform, "p");
  EXPECT_EQ(pay->TQProductId, "q");
  EXPECT_EQ(pay->ExtInfo, "e");
  EXPECT_EQ(pay->OrderId, "o");
  EXPECT_EQ(pay->PlatformOrderId, "po");
  EXPECT_EQ(pay->Sku, "s");
  EXPECT_EQ(pay->PriceCurrencyCode, "USD");
  // The 64-bit limits must survive exactly. A detour through double would round
  // 9223372036854775807 up to 9223372036854775808.
  EXPECT_EQ(pay->PriceAmountMicros, INT64_MAX);
  EXPECT_EQ(pay->DefaultCurrency, "EUR");
  // "DefaultAmountMicros", with a final s, is a different and unknown key, so the 2 it carries
  // must not replace this value.
  EXPECT_EQ(pay->DefaultAmountMicro, INT64_MIN);
  EXPECT_EQ(pay->VirtualCurrency, "gem");
  EXPECT_EQ(pay->VirtualCoinAmount, 60);

  EXPECT_EQ(Read<TarqSDK_AIHelpUnreadMessageCountData>(R"({"count":4})")->count, 4);

  auto changed = Read<TarqSDK_OnLoginAccountChanged>(
      R"({"platform":"p","userId":"u2","token":"t2","isBindAccount":1,"isGuestAccount":0})");
  EXPECT_EQ(changed->platform, "p");
  EXPECT_EQ(changed->userId, "u2");
  EXPECT_EQ(changed->token, "t2");
  EXPECT_EQ(changed->isBindAccount, 1);
  EXPECT_EQ(changed->isGuestAccount, 0);
}

TEST(TarqSDKDataTest, UnknownKeysAreSkippedAndMissingKeysKeepDefaults) {
  struct Case {
    const char* json;
    std::int32_t code;
    std::optional<std::string> userId;
    bool isBindMobile;
  };
  // Null and "" differ for text: null leaves userId absent, while "" gives a present, empty
  // string. The third row changes only the case of the keys, and all its values are ignored.
  const Case cases[] = {
      {R"({})", 0, std::nullopt, false},
      {R"({"extra":{"deep":[1,null,"x"]},"other":null,"code":5})", 5, std::nullopt, false},
      {R"({"Code":5,"userid":"u","IsBindMobile":true})", 0, std::nullopt, false},
      {R"({"userId":null,"message":null})", 0, std::nullopt, false},
      {R"({"userId":"","isBindMobile":false})", 0, std::string(), false},
      {R"({"code":-2147483648,"userId":"名前"})", INT32_MIN, std::string("名前"), false},
      {R"({"code":2147483647,"isBindMobile":true})", INT32_MAX, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto record = Read<TarqSDK_LoginSuccessData>(c.json);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->code, c.code);
    EXPECT_EQ(record->userId, c.userId);
    EXPECT_EQ(record->isBindMobile, c.isBindMobile);
    // Holds for all rows, since the one row that has a "message" gives it null.
    EXPECT_EQ(record->message, std::nullopt);
    EXPECT_FALSE(record->isFirstLogin);
  }
  EXPECT_EQ(Read<TarqSDK_LoginSuccessData>("null"), nullptr);
  // Whitespace around the value does not matter.
  EXPECT_EQ(Read<TarqSDK_LoginSuccessData>(" null "), nullptr);
}

TEST(TarqSDKDataTest, AValueThatDoesNotFitItsFieldFailsTheReading) {
  // A numeric value is not enough for an integer field: 1e2 equals 100 but is written as a
  // floating-point number and is refused. 2147483648 and -2147483649 lie one step outside the
  // 32-bit range. Each row must throw rather than give a record with defaults.
  const char* cases[] = {
      "",
      "not json",
      R"({"code":1)",
      R"([{"code":1}])",
      R"("text")",
      R"(5)",
      R"({"code":"5"})",
      R"({"code":1.5})",
      R"({"code":1e2})",
      R"({"code":null})",
      R"({"code":2147483648})",
      R"({"code":-2147483649})",
      R"({"code":true})",
      R"({"isBindMobile":1})",
      R"({"isBindMobile":"true"})",
      R"({"isBindMobile":null})",
      R"({"userId":5})",
      R"({"userId":{}})",
      R"({"token":["t"]})",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    EXPECT_THROW(static_cast<void>(Read<TarqSDK_LoginSuccessData>(json)), engine::FormatError);
  }
  // This is INT64_MAX + 1. It would fit an unsigned 64-bit number, but the signed field has to
  // refuse it.
  EXPECT_THROW(static_cast<void>(
                   Read<TarqSDK_PaySuccessData>(R"({"PriceAmountMicros":9223372036854775808})")),
               engine::FormatError);
}

// These numbers overflow even a double, which ends near 1.8e308, so there is no value left to
// compare with the field's range. The failure must still surface as a FormatError that names the
// key, not as another exception type.
TEST(TarqSDKDataTest, ANumberOutOfRangeIsAFormatErrorNamingItsKey) {
  struct Case {
    std::function<void()> read;
    const char* key;
  };
  // The key need not belong to the record: "extra" is unknown to it, yet the 1e999 inside still
  // fails the reading. A number that stands alone has no key and is reported as "(root)".
  const Case cases[] = {
      {[] { (void)Read<TarqSDK_LoginSuccessData>(R"({"code":1e400})"); }, "code"},
      {[] { (void)Read<TarqSDK_PaySuccessData>(R"({"code":1,"PriceAmountMicros":-1e400})"); },
       "PriceAmountMicros"},
      {[] {
         (void)Read<TarqSDK_ProductSKUList>(R"({"SkuList":[{"sku":"a"},{"virtualCoinAmount":)" +
                                            std::string(400, '9') + "}]})");
       },
       "virtualCoinAmount"},
      // Elements of a list belong to the key that holds it, also after a nested object.
      {[] { (void)Read<TarqSDK_LoginSuccessData>(R"({"extra":[{"a":1},1e999],"code":0})"); },
       "extra"},
      {[] { (void)Read<TarqSDK_LoginSuccessData>("1e400"); }, "(root)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    try {
      c.read();
      // Without this, a row that read successfully would pass unnoticed.
      ADD_FAILURE() << "read without an error";
    } catch (const engine::FormatError& e) {
      // The quotes are part of the search, so the key has to appear as a quoted name and not
      // merely inside another word.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + c.key + "'"), std::string::npos)
          << e.what();
    } catch (const std::exception& e) {
      // Caught here so that a stray exception fails its own row and the remaining rows still run.
      ADD_FAILURE() << "escaped as another error: " << e.what();
    }
  }
}

TEST(TarqSDKDataTest, SkuListReadsEachProductInOrder) {
  auto list = Read<TarqSDK_ProductSKUList>(
      R"({"SkuList":[{"sku":"a","title":"A","desc":"first","virtualCoinAmount":60},)"
      R"({"sku":"b","extra":1},null]})");
  ASSERT_TRUE(list->SkuList.has_value());
  ASSERT_EQ(list->SkuList->size(), 3U);
  const auto& first = *(*list->SkuList)[0];
  EXPECT_EQ(first.sku, "a");
  EXPECT_EQ(first.title, "A");
  EXPECT_EQ(first.desc, "first");
  EXPECT_EQ(first.virtualCoinAmount, 60);
  const auto& second = *(*list->SkuList)[1];
  EXPECT_EQ(second.sku, "b");
  EXPECT_EQ(second.title, std::nullopt);
  EXPECT_EQ(second.virtualCoinAmount, 0);
  // A null element keeps its place as a null pointer, so code that walks the list must check each
  // entry before reading it.
  EXPECT_EQ((*list->SkuList)[2], nullptr);

  EXPECT_FALSE(Read<TarqSDK_ProductSKUList>(R"({})")->SkuList.has_value());
  EXPECT_FALSE(Read<TarqSDK_ProductSKUList>(R"({"SkuList":null})")->SkuList.has_value());
  EXPECT_FALSE(Read<TarqSDK_ProductSKUList>(R"({"skuList":[{}]})")->SkuList.has_value());
  auto empty = Read<TarqSDK_ProductSKUList>(R"({"SkuList":[]})");
  // An empty array is a present list with no products, unlike a missing or null "SkuList", which
  // leaves the list absent.
  ASSERT_TRUE(empty->SkuList.has_value());
  EXPECT_TRUE(empty->SkuList->empty());

  // The last row shows that one bad field in one product fails the whole list instead of dropping
  // that product.
  for (const char* json : {R"({"SkuList":{}})", R"({"SkuList":"a"})", R"({"SkuList":[1]})",
                           R"({"SkuList":[{"virtualCoinAmount":"60"}]})"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(static_cast<void>(Read<TarqSDK_ProductSKUList>(json)), engine::FormatError);
  }
}

TEST(TarqSDKDataTest, EnumListsItsMembers) {
  EXPECT_EQ(static_cast<int>(TarqSDKDataEnum::IsRewardedADOpen), 6);
  EXPECT_EQ(engine::EnumName(TarqSDKDataEnum::AIHelpUnreadMessageCount),
            "AIHelpUnreadMessageCount");
  // The count is fixed, so adding or removing a listed member fails here.
  EXPECT_EQ(engine::EnumInfo<TarqSDKDataEnum>::Members().size(), 7U);
}

} // namespace
