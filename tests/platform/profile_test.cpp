#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>

#include "platform/profile.h"
#include "tests/support/test_env.h"

namespace pp = platform::profile;

class Profile : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
};

TEST_F(Profile, MissingValuesGiveTheCallersDefault)
{
    EXPECT_EQ(pp::GetString("Options", "POS", "dflt"), "dflt");
    EXPECT_EQ(pp::GetInt("Options", "Add Text", 1), 1);
    EXPECT_EQ(pp::GetInt("History\\To", "Max", 0), 0);
}

TEST_F(Profile, ValuesRoundTripWithSpacesLineBreaksAndUtf8)
{
    ASSERT_TRUE(pp::WriteString("Options", "Text", "Kind regards,\r\nÅsa"));
    ASSERT_TRUE(pp::WriteInt("Options", "Add Text", 2));
    ASSERT_TRUE(pp::WriteInt("History\\To", "Max", -3));
    EXPECT_EQ(pp::GetString("Options", "Text", ""), "Kind regards,\r\nÅsa");
    EXPECT_EQ(pp::GetInt("Options", "Add Text", 1), 2);
    EXPECT_EQ(pp::GetInt("History\\To", "Max", 0), -3);
    EXPECT_EQ(pp::SubKeys("History"), std::vector<std::string>{"To"});
}

TEST_F(Profile, ReadsSeeWhatAnotherWriterStored)
{
    EXPECT_EQ(pp::GetString("Options", "POS", ""), "");
    // Another process's write, through a separate settings object and file handle.
    {
        QSettings other(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "Wendlow");
        other.setValue("Options/POS", "mail.example.org");
        other.sync();
    }
    EXPECT_EQ(pp::GetString("Options", "POS", ""), "mail.example.org");
}

TEST_F(Profile, BatchWritesOnceAtTheEnd)
{
    {
        pp::Batch batch;
        pp::WriteString("History\\To", "0", "Ann");
        pp::WriteInt("History\\To", "Max", 1);
        EXPECT_EQ(pp::GetString("History\\To", "0", ""), "Ann");  // the batch reads its own writes
    }
    QSettings other(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "Wendlow");
    EXPECT_EQ(other.value("History/To/Max").toInt(), 1);
}
