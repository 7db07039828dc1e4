/*
 * Checks value types: that their text form reads back to an equal value, how they hash and order,
 * and which names, interfaces, prefixes and actions they accept or treat as equal. Two local
 * structs, one nested in the other, list their fields in a macro, and the tests then use the
 * conversions and comparisons on them. Most tests run a table of inputs through a single
 * expectation, so a new case usually needs just another row.
 */
#include "platform/runtime/Value.h"

#include <gmock/gmock.h>

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/schema/PolicyActionKinds.h"

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Here blue is 6. A value without a name, such as 200, is written as its number and must read back
// too.
SELTO_ENUM(Colour, red, green = 5, blue);

struct Inner {
  L3::VrfName vrf;
  double weight = 0;

  SELTO_FIELDS(Inner, vrf, weight);
};

struct Outer {
  Selto::String name;
  Inner inner;
  Colour colour = Colour::red;
  bool flag = false;
  std::optional<uint8_t> small;
  std::set<Ovnet::IpGenPrefix> prefixes;
  Ovnet::IntfId intf;
  Ovnet::EthAddr mac;

  SELTO_FIELDS(Outer, name, inner, colour, flag, small, prefixes, intf, mac);
};

TEST(Value, TextFormReadsBack) {
  // The rows cover defaults, a name made of the text form's own quotes, commas, braces and
  // backslash, and extreme numbers. A small of 0 must stay distinct from an absent one.
  const Outer values[] = {
      {},
      {"a \"b\", {c}\\",
       {"blue", 0.1},
       Colour::blue,
       true,
       0,
       {"10.0.0.0/8", "2001:db8::/32"},
       "Ethernet1/2.3",
       "00:0a:ff:00:00:01"},
      {.inner = {.weight = 1e300}, .colour = Colour{200}, .small = 255},
  };
  for (const Outer& value : values) {
    EXPECT_EQ(Outer::fromText(value.toText()), value);
    EXPECT_EQ(Outer::fromText(value.toText()).hash(), value.hash());
  }
  EXPECT_NE(values[0].hash(), values[2].hash());
  EXPECT_EQ(fmt::format("{} {} {}", Inner{"x", 2}, Colour::blue, Colour{200}), "{vrf: \"x\", weight: 2} blue 200");
}

TEST(Value, BadTextNamesTheField) {
  // In turn: not a number, a missing field, an unclosed quote, and 101 characters where 100 are
  // allowed. Each error, the length one included, must arrive as a range_error that names struct
  // and field.
  const std::pair<std::string, const char*> cases[] = {
      {R"({vrf: "x", weight: heavy})", "Inner.weight"},
      {R"({vrf: "x"})", "Inner.weight"},
      {R"({vrf: "x, weight: 1})", "Inner.vrf"},
      {fmt::format(R"({{vrf: "{}", weight: 1}})", std::string(101, 'v')), "Inner.vrf"},
  };
  for (const auto& [text, field] : cases) {
    EXPECT_THAT([&input = text] { Inner::fromText(input); }, ThrowsMessage<std::range_error>(HasSubstr(field))) << text;
  }
}

TEST(Value, IsOrderedFieldByField) {
  // The name decides before the colour is looked at, although blue is greater than red. An absent
  // optional sorts before 0.
  EXPECT_LT((Outer{.name = "a", .colour = Colour::blue}), (Outer{.name = "ab"}));
  EXPECT_LT((Outer{.small = std::nullopt}), (Outer{.small = 0}));
  // Bytes compare as unsigned: 0xc3 is above 'z' (0x7a), but would be below it as a signed char.
  EXPECT_LT(Selto::String("z"), Selto::String("\xc3\xa9"));
}

TEST(String, BoundedOneRefusesALongText) {
  EXPECT_EQ(L3::VrfName(std::string(100, 'v')).size(), 100);
  // The 101 characters are first joined in an unbounded string, so it is the conversion to the
  // bounded type that throws.
  EXPECT_THAT([] { L3::VrfName(Selto::String(std::string(100, 'v')) + "v"); },
              ThrowsMessage<std::length_error>("Vek::String::bytes > maxLength() not allowed"));
}

TEST(IntfId, HasExactlyOneName) {
  for (const char* name : {"", "Ethernet1", "Ethernet65535/255/255.65535", "Port-Channel7.100", "Vlan10", "Management0",
                           "Tunnel3", "Vxlan1", "InternalRecirc2", "VrfId9"}) {
    EXPECT_EQ(Ovnet::IntfId(name).stringValue(), name);
  }
  // Leading zeros, zero parts, a trailing space and numbers above 65535 are refused, so two
  // spellings cannot stand for one interface.
  for (const char* name : {"1", "Ethernet", "Ethernet01", "Ethernet65536", "Ethernet1/0", "Ethernet1/1/1/1",
                           "Ethernet1.", "Ethernet1.0", "Vlan1.1", "Port-Channel1/1", "Serial1", "Ethernet1 "}) {
    EXPECT_FALSE(Ovnet::IntfId::parse(name)) << name;
  }
  EXPECT_EQ(Ovnet::SubIntfId::parentIntfId("Ethernet1/2.3"), Ovnet::IntfId("Ethernet1/2"));
  EXPECT_TRUE(Ovnet::PortChannelIntfId::isPortChannelIntfId("Port-Channel7.100"));
  // Parts compare as numbers; as text, "Ethernet10" would come first.
  EXPECT_LT(Ovnet::IntfId("Ethernet2.9"), Ovnet::IntfId("Ethernet10"));
}

TEST(Prefix, ContainsTheAddressesOfItsFamilyAndLength) {
  const std::tuple<Ovnet::IpGenPrefix, Ovnet::IpGenAddr, bool> cases[] = {
      {"10.1.128.0/17", "10.1.255.1", true},
      {"10.1.128.0/17", "10.1.127.1", false},
      {"0.0.0.0/0", "::1", false},
      {"::/0", "::1", true},
      {"::1/128", "::1", true},
      {"", "10.0.0.1", false},
  };
  for (const auto& [prefix, address, contained] : cases) EXPECT_EQ(prefix.contains(address), contained) << prefix;
  for (const char* text : {"10.0.0.0", "10.0.0.0/33", "/0", "10.0.0/8"}) EXPECT_FALSE(Ovnet::IpGenPrefix::parse(text));
  EXPECT_NE(Ovnet::IpGenPrefix(), Ovnet::IpGenPrefix("0.0.0.0/0"));
}

TEST(ClassAction, ComparesByValue) {
  using namespace PolicyMap;
  // Builds new objects at each call, so equality cannot come from comparing the same pointers.
  const auto mirrorTo = [](const char* session, bool alsoSample = false) {
    const auto mirror = Selto::make<MirrorAction>();
    mirror->sessionNameIs(session);
    const auto actions = Selto::make<ClassAction>();
    actions->policyActionIs(mirror);
    if (alsoSample) actions->policyActionIs(Selto::make<Action>(ActionType::sflow));
    return actions;
  };
  EXPECT_TRUE(mirrorTo("a", true)->equalTo(*mirrorTo("a", true)));
  EXPECT_FALSE(mirrorTo("a")->equalTo(*mirrorTo("b")));
  EXPECT_FALSE(mirrorTo("a")->equalTo(*mirrorTo("a", true)));
}

}  // namespace
