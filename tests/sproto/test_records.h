#pragma once

#include <cstdint>
#include <string>

#include "sproto/record.h"

namespace sproto_test {

// A header with the layout of the message header: integers under tags 0 and 1.
class Header : public sproto::Record {
public:
  Header() : sproto::Record(2) {}
  [[nodiscard]] int64_t type() const { return type_; }
  void type(int64_t value) {
    type_ = value;
    Flags().Set(0);
  }
  [[nodiscard]] int64_t session() const { return session_; }
  void session(int64_t value) {
    session_ = value;
    Flags().Set(1);
  }
  [[nodiscard]] bool HasType() const { return Flags().Test(0); }
  [[nodiscard]] bool HasSession() const { return Flags().Test(1); }

  int32_t encode(sproto::Stream& stream) override {
    Serializer().Open(stream);
    if (HasType()) {
      Serializer().WriteInteger(0, type_);
    }
    if (HasSession()) {
      Serializer().WriteInteger(1, session_);
    }
    return Serializer().Close();
  }

protected:
  void decode() override {
    for (int32_t tag = Deserializer().NextTag(); tag != -1; tag = Deserializer().NextTag()) {
      if (tag == 0) {
        type(Deserializer().ReadInteger());
      } else if (tag == 1) {
        session(Deserializer().ReadInteger());
      } else {
        Deserializer().Skip();
      }
    }
  }

private:
  int64_t type_ = 0;
  int64_t session_ = 0;
};

// A body with a name (tag 0), a flag (tag 1) and a count (tag 3), so that tag 2 is skipped.
class Body : public sproto::Record {
public:
  Body() : sproto::Record(3) {}
  std::string name;
  bool flag = false;
  int64_t count = 0;

  void Set(std::string n, bool f, int64_t c) {
    name = std::move(n);
    flag = f;
    count = c;
    Flags().Set(0);
    Flags().Set(1);
    Flags().Set(2);
  }
  [[nodiscard]] bool Has(size_t index) const { return Flags().Test(index); }

  int32_t encode(sproto::Stream& stream) override {
    Serializer().Open(stream);
    if (Has(0)) {
      Serializer().WriteString(0, name);
    }
    if (Has(1)) {
      Serializer().WriteBoolean(1, flag);
    }
    if (Has(2)) {
      Serializer().WriteInteger(3, count);
    }
    return Serializer().Close();
  }

protected:
  void decode() override {
    for (int32_t tag = Deserializer().NextTag(); tag != -1; tag = Deserializer().NextTag()) {
      switch (tag) {
      case 0:
        name = Deserializer().ReadString();
        Flags().Set(0);
        break;
      case 1:
        flag = Deserializer().ReadBoolean();
        Flags().Set(1);
        break;
      case 3:
        count = Deserializer().ReadInteger();
        Flags().Set(2);
        break;
      default:
        Deserializer().Skip();
        break;
      }
    }
  }
};

} // namespace sproto_test
