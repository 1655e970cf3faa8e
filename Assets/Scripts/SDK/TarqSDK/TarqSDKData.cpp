/*
 * Copies the values of a JSON object into a reply record, with one overload per record type. The
 * type of the record argument picks the overload, and the type of each field decides what JSON
 * value fits it. The overloads share no state. Fields are read top to bottom, so a value that
 * throws leaves the earlier fields already set.
 */
#include "Assets/Scripts/SDK/TarqSDK/TarqSDKData.h"

using sdk_json::Json;
using sdk_json::ReadField;

void ReadSDKJsonFields(const Json& json, TarqSDK_LoginSuccessData& record) {
  ReadField(json, "code", record.code);
  ReadField(json, "message", record.message);
  ReadField(json, "platform", record.platform);
  ReadField(json, "userId", record.userId);
  ReadField(json, "token", record.token);
  // This flag is a bool, while the two account flags below are 32-bit integers; changing a field's
  // type in the header changes which JSON values are accepted here.
  ReadField(json, "isBindMobile", record.isBindMobile);
  ReadField(json, "isBindAccount", record.isBindAccount);
  ReadField(json, "isGuestAccount", record.isGuestAccount);
  ReadField(json, "isFirstLogin", record.isFirstLogin);
}

void ReadSDKJsonFields(const Json& json, TarqSDK_LoginErrorData& record) {
  ReadField(json, "code", record.code);
  ReadField(json, "message", record.message);
  ReadField(json, "userId", record.userId);
  ReadField(json, "deleteDate", record.deleteDate);
}

void ReadSDKJsonFields(const Json& json, TarqSDK_ProductSKU& record) {
  ReadField(json, "sku", record.sku);
  ReadField(json, "title", record.title);
  ReadField(json, "desc", record.desc);
  ReadField(json, "virtualCoinAmount", record.virtualCoinAmount);
}

void ReadSDKJsonFields(const Json& json, TarqSDK_ProductSKUList& record) {
  // The elements go through the product overload above, so a key added there is read for every
  // product of the catalogue.
  ReadField(json, "SkuList", record.SkuList);
}

void ReadSDKJsonFields(const Json& json, TarqSDK_PaySuccessData& record) {
  ReadField(json, "code", record.code);
  ReadField(json, "message", record.message);
  ReadField(json, "platform", record.platform);
  ReadField(json, "TQProductId", record.TQProductId);
  ReadField(json, "ExtInfo", record.ExtInfo);
  ReadField(json, "OrderId", record.OrderId);
  ReadField(json, "PlatformOrderId", record.PlatformOrderId);
  ReadField(json, "Sku", record.Sku);
  ReadField(json, "PriceCurrencyCode", record.PriceCurrencyCode);
  // The amounts are 64-bit: 2,500,000,000, for example, is beyond the 32-bit maximum of
  // 2,147,483,647.
  ReadField(json, "PriceAmountMicros", record.PriceAmountMicros);
  ReadField(json, "DefaultCurrency", record.DefaultCurrency);
  ReadField(json, "DefaultAmountMicro", record.DefaultAmountMicro);
  ReadField(json, "VirtualCurrency", record.VirtualCurrency);
  ReadField(json, "VirtualCoinAmount", record.VirtualCoinAmount);
}

void ReadSDKJsonFields(const Json& json, TarqSDK_AIHelpUnreadMessageCountData& record) {
  ReadField(json, "count", record.count);
}

void ReadSDKJsonFields(const Json& json, TarqSDK_OnLoginAccountChanged& record) {
  ReadField(json, "platform", record.platform);
  ReadField(json, "userId", record.userId);
  ReadField(json, "token", record.token);
  ReadField(json, "isBindAccount", record.isBindAccount);
  ReadField(json, "isGuestAccount", record.isGuestAccount);
}
