// The one naming of library results that trace logs and reports share, the
// bus's baud rates, and the text of an OS error number.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bus_facts.h"
#include "tarkel_dll.h"

namespace tarkel::bus {
namespace {

TEST(ResultName, NamesEveryDocumentedResultAndEveryRefusal) {
    struct Case {
        int result;
        const char* name;
    };
    const Case cases[] = {
        {TARKEL_OK, "OK"},
        {TARKEL_ERR_NO_ANSWER, "NO_ANSWER"},
        {TARKEL_ERR_BAD_FRAME, "BAD_FRAME"},
        {TARKEL_ERR_PORT_GONE, "PORT_GONE"},
        {TARKEL_ERR_PARAM, "PARAM"},
        {TARKEL_ERR_HANDLE, "HANDLE"},
        {TARKEL_ERR_PORT, "PORT"},
        {TARKEL_ERR_REENTRANT, "REENTRANT"},
        {TARKEL_ERR_DEVICE + 0x01, "DEVICE+UNKNOWN_COMMAND"},
        {TARKEL_ERR_DEVICE + 0x04, "DEVICE+NO_CARD"},
        {TARKEL_ERR_DEVICE + 0x08, "DEVICE+BUSY"},
        {TARKEL_ERR_DEVICE + 0x2A, "DEVICE+0x2A"},  // a status the bus does not define
        {TARKEL_ERR_DEVICE + 0xFF, "DEVICE+0xFF"},
        {TARKEL_ERR_DEVICE, "ERROR 256"},  // a refusal always carries a status
        {TARKEL_ERR_DEVICE + 0x100, "ERROR 512"},
        {-1, "ERROR -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResultName(c.result), c.name) << c.result;
}

TEST(RefusalStatus, OnlyForStatusOneTo255) {
    EXPECT_EQ(RefusalStatus(TARKEL_ERR_DEVICE + 1), 1);
    EXPECT_EQ(RefusalStatus(TARKEL_ERR_DEVICE + 255), 255);
    EXPECT_EQ(RefusalStatus(TARKEL_ERR_DEVICE), std::nullopt);
    EXPECT_EQ(RefusalStatus(TARKEL_ERR_DEVICE + 256), std::nullopt);
    EXPECT_EQ(RefusalStatus(TARKEL_ERR_NO_ANSWER), std::nullopt);
}

TEST(BaudRates, TheLibraryDefaultAndTheConsoleLimitAreBusRates) {
    EXPECT_TRUE(IsBaudRate(TARKEL_DEFAULT_BAUD));
    EXPECT_TRUE(IsBaudRate(kFastestConsoleBaud));
    EXPECT_FALSE(IsBaudRate(0));
    EXPECT_FALSE(IsBaudRate(300));
    EXPECT_FALSE(IsBaudRate(460800));
}

}  // namespace
}  // namespace tarkel::bus

// The thread-safe text of an error number says what strerror says, for known
// numbers and for one the system has no name for (whichever strerror_r the C
// library offers).
TEST(ErrorText, SaysWhatStrerrorSays) {
    for (int error : {ENOENT, EACCES, ENOSPC, EBUSY, 0, 99999}) {
        const std::string expected = std::strerror(error);
        EXPECT_EQ(tarkel::bus::ErrorText(error), expected) << error;
    }
}
