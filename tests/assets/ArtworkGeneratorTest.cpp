// The committed images must be exactly what the generator draws today: this catches a drawing
// change without a regeneration, and a generator whose output depends on anything but its code.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The committed folder and the generator's path are compiled in by the build.
const QString committedFolder = QStringLiteral(SHRINKLE_COMMITTED_ARTWORK);

// Gives the generator's exit code, or -1 when it takes more than 60 seconds or does not exit
// normally; stderr is captured only when errors is given and the run finished.
int runGenerator(const QString& outputFolder, QString* errors = nullptr) {
    QProcess generator;
    generator.start(QStringLiteral(SHRINKLE_ARTWORK_GENERATOR), {outputFolder});
    if (!generator.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(generator.readAllStandardError());
    return generator.exitStatus() == QProcess::NormalExit ? generator.exitCode() : -1;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which the byte comparison then reports.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ArtworkGenerator : public ::testing::Test {
protected:
    // The generator runs once for the whole suite; both fixture tests compare against this one
    // output folder, deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        output = new QTemporaryDir;
        ASSERT_TRUE(output->isValid());
        QString errors;
        ASSERT_EQ(runGenerator(output->path(), &errors), 0) << errors.toStdString();
    }
    static void TearDownTestSuite() {
        delete output;
        output = nullptr;
    }

    static inline QTemporaryDir* output = nullptr;
};

// Same names, in name order, as the committed folder, which must not be empty.
TEST_F(ArtworkGenerator, WritesExactlyTheCommittedSetOfFiles) {
    const QStringList committed = filesIn(committedFolder);
    EXPECT_FALSE(committed.isEmpty());
    EXPECT_EQ(filesIn(output->path()), committed);
}

TEST_F(ArtworkGenerator, ReproducesEveryCommittedFileByteForByte) {
    for (const QString& name : filesIn(committedFolder)) {
        const QByteArray committed = contents(committedFolder + '/' + name);
        const QByteArray drawn = contents(output->path() + '/' + name);
        ASSERT_FALSE(committed.isEmpty()) << name.toStdString();
        if (drawn == committed)
            continue;
        // at ends on the first differing byte, or on the shorter length when one file is a prefix
        // of the other.
        qsizetype at = 0;
        while (at < drawn.size() && at < committed.size() && drawn[at] == committed[at])
            ++at;
        ADD_FAILURE() << name.toStdString() << " differs from the committed file at byte " << at << " (drawn "
                      << drawn.size() << " bytes, committed " << committed.size()
                      << "); rebuild the target shrinkle_regenerate_artwork and commit the images";
    }
}

// A plain file where the output folder's parent should be makes the generator exit with code 1 and
// write something to stderr.
TEST(ArtworkGeneratorErrors, FailsWhenTheOutputFolderCannotBeCreated) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString blocker = scratch.filePath(QStringLiteral("plain-file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QString errors;
    EXPECT_EQ(runGenerator(blocker + QStringLiteral("/images"), &errors), 1);
    EXPECT_FALSE(errors.isEmpty());
}

} // namespace
