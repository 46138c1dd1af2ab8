// make-ucs-matrix on the tiny stand-in text tower: one unit row per CatID, loadable by the app.
#include "Services/Metadata/UCSManager.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace vessa;

namespace {

// Runs the make-ucs-matrix executable as a child process and checks what it leaves on disk. The
// helper merges stderr into stdout and returns the exit code with the combined text, so a test can
// assert on both. Waiting longer than nine minutes records a failure but still returns a pair. One
// test loads the written matrix through UCSManager; the other expects a refusal and no output.
std::pair<int, QString> runTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(MAKE_UCS_MATRIX, arguments);
    EXPECT_TRUE(tool.waitForFinished(540000));
    return {tool.exitCode(), QString::fromUtf8(tool.readAll())};
}

} // namespace

TEST(UcsMatrixTool, WritesOneUnitRowPerCatIDOnTheStandInTower) {
    QTemporaryDir out;
    const auto [code, output] = runTool({"--models", UCS_TINY_MODELS, "--config", "tiny", "--out", out.path()});
    ASSERT_EQ(code, 0) << output.toStdString();

    UCSManager::Locations locations = UCSManager::defaultLocations();
    // Only the model directories are replaced, so the matrix has to be found in the tool's output
    // directory.
    locations.modelDirectories = {out.path()};
    UCSManager ucs(locations, {});
    ASSERT_EQ(ucs.rows().size(), 752u);
    ASSERT_TRUE(ucs.loadUCSMatrix());
    const auto matrix = ucs.matrix();
    ASSERT_EQ(matrix->rows(), 752u);
    for (std::size_t r = 0; r < 752; ++r) {
        EXPECT_EQ(matrix->catIDs[static_cast<qsizetype>(r)], ucs.rows()[r].catID);
        double norm = 0;
        // Values lie row after row, 1024 to a row, so row 2 starts at index 2048. The cast makes
        // product and sum run in double.
        for (std::size_t c = 0; c < 1024; ++c) norm += double(matrix->values[r * 1024 + c]) * matrix->values[r * 1024 + c];
        ASSERT_NEAR(std::sqrt(norm), 1.0, 1e-4) << "row " << r;
    }
}

TEST(UcsMatrixTool, WithoutAModelItSaysSoAndFails) {
    QTemporaryDir empty, out;
    const auto [code, output] = runTool({"--models", empty.path(), "--out", out.path()});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(output.contains("The sound model is not installed")) << output.toStdString();
    // A failed run must leave neither file behind.
    EXPECT_FALSE(QFile::exists(out.filePath("ucs_map.json")));
    EXPECT_FALSE(QFile::exists(out.filePath("ucs_matrix.bin")));
}
