/*
 * Checks how the text of a listen address is parsed, by writing the parsed address back as text
 * and comparing it with a table. A null expectation stands for a refusal, which must also leave an
 * error message.
 */
#include <gtest/gtest.h>

#include "remote/ListenAddress.hpp"

namespace quendal::remote {
namespace {

struct AddressCase {
    const char* text;
    const char* address;  // nullptr: refused
};

class ListenAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListenAddresses, ReadAsWritten) {
    QString error;
    const auto address = ParseListenAddress(QString::fromLatin1(GetParam().text), &error);
    if (GetParam().address == nullptr) {
        EXPECT_FALSE(address) << address->ToString().toStdString();
        EXPECT_FALSE(error.isEmpty());
    } else {
        ASSERT_TRUE(address) << error.toStdString();
        EXPECT_EQ(address->ToString().toStdString(), GetParam().address);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListenAddresses,
    ::testing::Values(
        AddressCase{"", "127.0.0.1:4532"}, AddressCase{"4533", "127.0.0.1:4533"},
        AddressCase{"0", "127.0.0.1:0"}, AddressCase{"127.0.0.1:4532", "127.0.0.1:4532"},
        AddressCase{"localhost:5000", "127.0.0.1:5000"},
        AddressCase{"0.0.0.0:4532", "0.0.0.0:4532"}, AddressCase{"192.168.1.5", "192.168.1.5:4532"},
        AddressCase{"192.168.1.5:", "192.168.1.5:4532"}, AddressCase{"[::1]:4532", "[::1]:4532"},
        AddressCase{"::1", "[::1]:4532"}, AddressCase{"[::]", "[::]:4532"},
        AddressCase{"65536", nullptr}, AddressCase{"-1", nullptr}, AddressCase{"+4532", nullptr},
        AddressCase{"127.0.0.1:http", nullptr}, AddressCase{"example.org:4532", nullptr},
        AddressCase{"[::1", nullptr}, AddressCase{"[::1]4532", nullptr},
        AddressCase{"1.2.3.4:5:6", nullptr}));

}  // namespace
}  // namespace quendal::remote
