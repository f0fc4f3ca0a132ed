// The model header's format type and its gates.
#include <gtest/gtest.h>

#include "composer_fixture.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

TEST(FormatType, FromTheModelHeader) {
    struct Case {
        const char *what;
        TableFile model;
        int rc;
        int16_t formatType;
    } cases[] = {
        {"format 5", ModelOfFormat(5), 0, 5},
        {"variant 2 accepted",
         [] {
             HeaderValues h;
             h.formatType = 3;
             h.variant = 2;
             return ModelWithHeader(h);
         }(),
         0, 3},
        {"variant 1",
         [] {
             HeaderValues h;
             h.variant = 1;
             return ModelWithHeader(h);
         }(),
         -2030, -7},
        {"no header", TableFile{}, -2002, -7},
        {"only the low 16 bits count",
         [] {
             TableFile tf;
             AddResource(tf, 1000, BlockTable({0, 0, 0, 0, 0, 0, 0x1234FFFE}, 4));
             return tf;
         }(),
         0, -2},
        {"header larger than 16 values",
         [] {
             TableFile tf;
             AddResource(tf, 1000, BlockTable(std::vector<int64_t>(17, 2), 4));
             return tf;
         }(),
         -2002, -7},
    };
    for (Case &c : cases) {
        ModelFile f(c.model);
        int16_t formatType = -7;
        EXPECT_EQ(CM3_GetFormatType(nullptr, &formatType, f.get()), c.rc) << c.what;
        EXPECT_EQ(formatType, c.formatType) << c.what;
    }
}

TEST(FormatType, ForANamedFile) {
    {
        ModelFile f(ModelOfFormat(9), "named.dat");
        EXPECT_EQ(GetComComTableFormatType("named.dat", ScratchDir().c_str()), 9);
    }
    {
        ModelFile f(TableFile{}, "empty.dat");
        EXPECT_EQ(GetComComTableFormatType("empty.dat", ScratchDir().c_str()), -2002);
    }
    EXPECT_EQ(GetComComTableFormatType("absent.dat", ScratchDir().c_str()), -2000);
    EXPECT_STREQ(COMCOMversion, "KELVARIN_COMCOM_8.00.01.001");
}

}  // namespace
