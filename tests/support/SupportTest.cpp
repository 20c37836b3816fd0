// The test support itself: encoders parsed correctly and symbols drawn where
// the returned corners say.
#include <gtest/gtest.h>

#include <cmath>

#include "support/TestPages.h"

namespace bcrtest {
namespace {

TEST(TestSupport, ZintEan13HasTheStandardModuleStructure) {
    const std::string row = ZintLinear(13, "400638133393");
    ASSERT_EQ(row.size(), 95u);
    EXPECT_EQ(row.substr(0, 3), "101");      // start guard
    EXPECT_EQ(row.substr(45, 5), "01010");   // centre guard
    EXPECT_EQ(row.substr(92, 3), "101");     // end guard
    EXPECT_EQ(RunLengths(row).size(), 59u);  // 30 bars, 29 spaces
}

TEST(TestSupport, MatrixEncodersGiveSquareSymbolsOfTheRightSize) {
    const ModuleMatrix qr = QrencodeModules("HELLO", {"-v", "1", "-l", "M"});
    ASSERT_EQ(qr.size(), 21u);
    for (const auto& r : qr) ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(qr[0].substr(0, 7), "1111111");  // finder pattern
    EXPECT_EQ(qr[1].substr(0, 7), "1000001");
    const ModuleMatrix zqr = ZintModules(58, "HELLO", {"--vers=2"});
    ASSERT_EQ(zqr.size(), 25u);
    EXPECT_EQ(zqr[0].size(), 25u);
    const ModuleMatrix dm = ZintModules(71, "123456");
    ASSERT_EQ(dm.size(), 10u);
    EXPECT_EQ(dm[9], std::string(10, '1'));  // solid bottom finder
}

TEST(TestSupport, DrawnSymbolSitsInsideItsCorners) {
    for (double angle : {0.0, 30.0, 90.0, 200.0}) {
        SCOPED_TRACE(angle);
        Page page = BlankPage(300, 300, 230);
        Placement at;
        at.cx = 150;
        at.cy = 140;
        at.moduleSize = 4;
        at.angleDeg = angle;
        const Quad q = DrawModules(page, ModuleMatrix(10, std::string(20, '1')), at);
        // A solid 80 x 40 block: centre dark, corners 80 and 40 apart.
        EXPECT_NEAR(std::hypot(q.p[1].x - q.p[0].x, q.p[1].y - q.p[0].y), 80, 1e-9);
        EXPECT_NEAR(std::hypot(q.p[3].x - q.p[0].x, q.p[3].y - q.p[0].y), 40, 1e-9);
        EXPECT_EQ(page.at(150, 140), 25);
        // Reading direction counter-clockwise on the page: corner 1 lies at
        // angle `angle` from corner 0 with y pointing down.
        const double dir =
            std::atan2(-(q.p[1].y - q.p[0].y), q.p[1].x - q.p[0].x) * 180 / 3.14159265358979;
        EXPECT_NEAR(std::fmod(dir + 360, 360), std::fmod(angle, 360), 1e-6);
        // Just outside each corner, along the diagonal, is paper.
        const Point c = q.Centre();
        for (const Point& p : q.p) {
            const double ox = p.x + (p.x - c.x) * 0.1, oy = p.y + (p.y - c.y) * 0.1;
            EXPECT_EQ(page.at(int(ox), int(oy)), 230);
        }
    }
}

}  // namespace
}  // namespace bcrtest
