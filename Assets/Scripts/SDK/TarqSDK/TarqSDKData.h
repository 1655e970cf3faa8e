#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Assets/Scripts/SDK/SDKJsonReader.h"
#include "engine/core/enum_info.h"

/// The kinds of the SDK client's reply cache, one latest record per kind.
enum class TarqSDKDataEnum : std::uint8_t {
  LoginSuccess = 0,
  LoginError = 1,
  QueryInventory = 2,
  PaySuccess = 3,
  AIHelpUnreadMessageCount = 4,
  OnLoginAccountChanged = 5,
  /// No reply is stored under this kind; its look-up always gives null.
  IsRewardedADOpen = 6,
};

GC_ENUM_INFO(TarqSDKDataEnum, LoginSuccess, LoginError, QueryInventory, PaySuccess,
             AIHelpUnreadMessageCount, OnLoginAccountChanged, IsRewardedADOpen);

// Reply records. Each field's JSON key is its name, letter case included; records are shared
// with the game code through std::shared_ptr, and a null pointer is the absent record.

/// The empty common base of the reply records, and the value type of the reply cache.
class TarqSDK_BaseData {
public:
  virtual ~TarqSDK_BaseData() = default;
};

/// The reply "SDKLoginSuccess".
class TarqSDK_LoginSuccessData : public TarqSDK_BaseData {
public:
  std::int32_t code = 0;
  std::optional<std::string> message;
  std::optional<std::string> platform;
  std::optional<std::string> userId;
  std::optional<std::string> token;
  bool isBindMobile = false;
  std::int32_t isBindAccount = 0;
  std::int32_t isGuestAccount = 0;
  bool isFirstLogin = false;
};

/// The reply "SDKLoginError".
class TarqSDK_LoginErrorData : public TarqSDK_BaseData {
public:
  std::int32_t code = 0;
  std::optional<std::string> message;
  std::optional<std::string> userId;
  std::optional<std::string> deleteDate;
};

/// One store product, an element of `TarqSDK_ProductSKUList::SkuList`; never cached by itself.
class TarqSDK_ProductSKU : public TarqSDK_BaseData {
public:
  std::optional<std::string> sku;
  std::optional<std::string> title;
  std::optional<std::string> desc;
  std::int64_t virtualCoinAmount = 0;
};

/// The reply "QueryInventory": the product catalogue.
class TarqSDK_ProductSKUList : public TarqSDK_BaseData {
public:
  /// The products in reply order; absent when the key is missing or null. An element that is
  /// JSON null is a null pointer.
  std::optional<std::vector<std::shared_ptr<TarqSDK_ProductSKU>>> SkuList;
};

/// The reply "SDKPaySuccess"; also made empty for the message "SDKPaySuccessMessage".
class TarqSDK_PaySuccessData : public TarqSDK_BaseData {
public:
  std::int32_t code = 0;
  std::optional<std::string> message;
  std::optional<std::string> platform;
  std::optional<std::string> TQProductId;
  std::optional<std::string> ExtInfo;
  std::optional<std::string> OrderId;
  std::optional<std::string> PlatformOrderId;
  std::optional<std::string> Sku;
  std::optional<std::string> PriceCurrencyCode;
  std::int64_t PriceAmountMicros = 0;
  std::optional<std::string> DefaultCurrency;
  std::int64_t DefaultAmountMicro = 0;
  std::optional<std::string> VirtualCurrency;
  std::int64_t VirtualCoinAmount = 0;
};

/// The reply "AIHelpUnreadMessageCount".
class TarqSDK_AIHelpUnreadMessageCountData : public TarqSDK_BaseData {
public:
  std::int32_t count = 0;
};

/// The reply "OnLoginAccountChanged": the account the player switched to.
class TarqSDK_OnLoginAccountChanged : public TarqSDK_BaseData {
public:
  std::optional<std::string> platform;
  std::optional<std::string> userId;
  std::optional<std::string> token;
  std::int32_t isBindAccount = 0;
  std::int32_t isGuestAccount = 0;
};

// Field readers for `sdk_json::Read<T>`: each sets the record's fields from a JSON object's keys
// and throws engine::FormatError for a value that does not fit its field.

/// Reads a login reply's fields.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_LoginSuccessData& record);
/// Reads a login failure's fields.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_LoginErrorData& record);
/// Reads one product's fields.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_ProductSKU& record);
/// Reads the catalogue's list, each element as a product.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_ProductSKUList& record);
/// Reads a payment reply's fields.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_PaySuccessData& record);
/// Reads an unread count reply's field.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_AIHelpUnreadMessageCountData& record);
/// Reads an account change's fields.
void ReadSDKJsonFields(const sdk_json::Json& json, TarqSDK_OnLoginAccountChanged& record);
