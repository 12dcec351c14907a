// The reader on the second core hands out a file's bytes in order, in full blocks but the last.

#include "crunch/ReadAhead.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using shrinkle::crunch::ReadAhead;
using shrinkle::platform::InputFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

TEST(ReadAhead, HandsOutTheWholeFileInOrder) {
    constexpr std::size_t blockSize = 7;
    TempFolder dir;
    for (const std::size_t size : {0, 1, 6, 7, 8, 21, 22, 1000}) {
        std::string content(size, ' ');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + i % 26);
        writeFile(dir / "in", content);
        InputFile input = InputFile::open(dir / "in");

        std::string seen;
        std::vector<std::size_t> sizes;
        {
            ReadAhead reader(input, blockSize, 3);
            for (auto block = reader.next(); !block.empty(); block = reader.next()) {
                seen.append(block.data(), block.size());
                sizes.push_back(block.size());
            }
            EXPECT_TRUE(reader.next().empty()) << "the end stays the end";
        }
        EXPECT_EQ(seen, content) << size << " bytes";
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], blockSize) << "block " << i << " of " << size << " bytes";
    }
}

TEST(ReadAhead, StopsCleanlyWhenTheConsumerLeavesEarly) {
    TempFolder dir;
    writeFile(dir / "in", std::string(100, 'x'));
    InputFile input = InputFile::open(dir / "in");
    ReadAhead reader(input, 4, 2);
    EXPECT_EQ(reader.next().size(), 4u);
    // Leaving here with the reader waiting for a free block must not hang.
}
