// Firmware packages: the scrambling's golden bytes, reading entries, and every way a damaged
// package is refused before anything is sent.
#include "wizard/camera/pk2_package.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/pk2_builder.h"

namespace {

using fakes::Pk2Builder;

TEST(Pk2Package, ScramblingGoldenBytes) {
  std::string zeros(10, '\0');
  Pk2Scramble(zeros);
  // Scrambling zero bytes yields the key itself, repeating after its eighth byte.
  EXPECT_EQ(zeros, std::string("\x5C\x31\xE7\x08\x9A\x4D\x62\xF3\x5C\x31", 10));

  // The key position runs on from where a piece starts.
  std::string piece(2, '\0');
  // Key position 7 picks the last key byte, and the next byte wraps to the first.
  Pk2Scramble(piece, 7);
  EXPECT_EQ(piece, std::string("\xF3\x5C", 2));

  const std::string plain = "firmware bytes";
  std::string twice = plain;
  Pk2Scramble(twice);
  EXPECT_NE(twice, plain);
  // A second XOR with the same key positions undoes the first, which is what Unscrambled relies
  // on.
  Pk2Scramble(twice);
  EXPECT_EQ(twice, plain);
}

TEST(Pk2Package, ReadsEntriesAndUnscramblesEachFromKeyStart) {
  // 3000 bytes give pieces that begin away from key position 0, so unscrambling a middle piece
  // checks that the key runs on correctly.
  const std::string data(3000, '\xA5');
  const std::string bytes = Pk2Builder()
                                .File("rootfs.img", data)
                                .Other("NOTE", "kept as it is")
                                .Command("reboot now")
                                .File("empty.cfg", "")
                                .Build();
  // Seeded with a non-zero value, so the test sees Read reset it to kNone on success.
  Pk2Error error = Pk2Error::kMagic;
  const auto package = Pk2Package::Read(bytes, &error);
  ASSERT_TRUE(package) << Pk2ErrorText(error);
  EXPECT_EQ(error, Pk2Error::kNone);
  // The NOTE entry stays in the list although it is neither a file nor a command.
  ASSERT_EQ(package->entries().size(), 4u);

  const Pk2Entry& file = package->entries()[0];
  EXPECT_EQ(file.tag, Pk2Tag::kFile);
  EXPECT_EQ(file.name, "rootfs.img");
  EXPECT_EQ(package->Unscrambled(file, 0, file.data_size), data);
  // A piece from the middle unscrambles with the key where the piece begins.
  EXPECT_EQ(package->Unscrambled(file, 1400, 1400), data.substr(1400, 1400));
  // The name and lengths are stored in the clear.
  EXPECT_NE(bytes.find("rootfs.img"), std::string::npos);

  EXPECT_EQ(package->entries()[1].tag, Pk2Tag::kOther);
  EXPECT_EQ(package->entries()[1].tag_text, "NOTE");
  const Pk2Entry& command = package->entries()[2];
  EXPECT_EQ(command.tag, Pk2Tag::kCommand);
  EXPECT_EQ(package->Unscrambled(command, 0, command.data_size), "reboot now");
  // A file with empty data still forms a valid entry, with a data size of 0.
  EXPECT_EQ(package->entries()[3].data_size, 0u);
}

TEST(Pk2Package, EmptyPackageOfHeaderOnly) {
  const std::string bytes = Pk2Builder().Build();
  // A package with no entries is exactly the 28-byte header.
  ASSERT_EQ(bytes.size(), kPk2HeaderSize);
  const auto package = Pk2Package::Read(bytes);
  ASSERT_TRUE(package);
  EXPECT_TRUE(package->entries().empty());
}

TEST(Pk2Package, LargestCommandThatFitsOneMessage) {
  // "CMD 2038\r\n" and 2,038 bytes make 2,048.
  EXPECT_TRUE(Pk2Package::Read(Pk2Builder().Command(std::string(2038, 'c')).Build()));
  Pk2Error error{};
  // One byte more makes the message 2049 bytes, over the send buffer.
  EXPECT_FALSE(Pk2Package::Read(Pk2Builder().Command(std::string(2039, 'c')).Build(), &error));
  EXPECT_EQ(error, Pk2Error::kCommandSize);
}

TEST(Pk2Package, RefusesDamagedPackages) {
  const std::string good = Pk2Builder().File("a.bin", "0123456789").Command("sync").Build();
  std::string bad_magic = good;
  // Byte 3 is the zero byte that follows "PK2".
  bad_magic[3] = '!';
  struct Case {
    const char* what;
    std::string bytes;
    Pk2Error error;
  };
  // Each case breaks one field, so the first check that fails names the expected error. For
  // example, a count of 2 with one entry runs out of bytes at the second entry header, and cutting
  // the last byte makes the final command's payload run past the end.
  const Case cases[] = {
      {"27 bytes", good.substr(0, 27), Pk2Error::kShort},
      {"PK2 followed by a byte other than zero", bad_magic, Pk2Error::kMagic},
      {"negative count", Pk2Builder().Count(-1).Build(), Pk2Error::kCount},
      {"count beyond the entries", Pk2Builder().File("a", "b").Count(2).Build(),
       Pk2Error::kEntryHeader},
      {"entry header cut short", good.substr(0, kPk2HeaderSize + 10), Pk2Error::kEntryHeader},
      {"tail cut off", good.substr(0, good.size() - 1), Pk2Error::kLength},
      {"negative payload length", Pk2Builder().Other("XTRA", "abc").PayloadLength(-3).Build(),
       Pk2Error::kLength},
      {"name of 256 bytes", Pk2Builder().File(std::string(256, 'n'), "x").Build(), Pk2Error::kName},
      {"negative name length", Pk2Builder().File("a", "x").NameLength(-1).Build(), Pk2Error::kName},
      {"name length past the payload", Pk2Builder().File("a", "x").NameLength(200).Build(),
       Pk2Error::kFileLayout},
      {"data size that does not add up", Pk2Builder().File("a", "xyz").DataSize(2).Build(),
       Pk2Error::kFileLayout},
      {"negative data size", Pk2Builder().File("a", "xyz").DataSize(-1).Build(),
       Pk2Error::kFileLayout},
      {"FILE payload shorter than its lengths",
       Pk2Builder().File("a", "xy").PayloadLength(5).Build(), Pk2Error::kFileLayout},
      {"file digest wrong", Pk2Builder().File("a", "xyz").WrongDigest().Build(), Pk2Error::kDigest},
      {"command digest wrong", Pk2Builder().Command("sync").WrongDigest().Build(),
       Pk2Error::kDigest},
  };
  for (const Case& c : cases) {
    Pk2Error error = Pk2Error::kNone;
    EXPECT_FALSE(Pk2Package::Read(c.bytes, &error)) << c.what;
    // The reason is checked as well as the refusal, so a case that an earlier check catches makes
    // the test fail.
    EXPECT_EQ(error, c.error) << c.what << ": " << Pk2ErrorText(error);
  }
  // Entries of other tags are not digested.
  EXPECT_TRUE(Pk2Package::Read(Pk2Builder().Other("NOTE", "x").WrongDigest().Build()));
}

TEST(Pk2Package, MissingFile) {
  Pk2Error error{};
  // A path that cannot be opened reports kNoFile instead of kShort.
  EXPECT_FALSE(Pk2Package::Load("/nonexistent/firmware.pk2", &error));
  EXPECT_EQ(error, Pk2Error::kNoFile);
}

}  // namespace
