// The options records and key/value makers as a host uses them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "runtime/optionsrecords.h"
#include "support/logcapture.h"

using Lines = std::vector<std::string>;

TEST(KeyValuePairMakers, SetKeyTypeAndValue) {
    const char* key = "k";
    qvnKeyValuePair s = qvnKeyValuePair_makeString(key, "v");
    // Compares addresses, not text: the pair borrows the caller's key, which must outlive it. The
    // value is compared by content with EXPECT_STREQ.
    EXPECT_EQ(s.key, key);
    EXPECT_EQ(s.valueType, qvnKeyValuePairType_String);
    EXPECT_STREQ(s.stringValue, "v");
    qvnKeyValuePair i = qvnKeyValuePair_makeInt(key, -3);
    EXPECT_EQ(i.valueType, qvnKeyValuePairType_Integer);
    EXPECT_EQ(i.intValue, -3);
    // The text field is null when the value is a number, so it holds no leftover pointer.
    EXPECT_EQ(i.stringValue, nullptr);
    qvnKeyValuePair d = qvnKeyValuePair_makeDouble(key, 2.5);
    EXPECT_EQ(d.valueType, qvnKeyValuePairType_Double);
    EXPECT_EQ(d.doubleValue, 2.5);
}

// The handles point to the records declared in optionsrecords.h, so the test reads the fields
// directly where a host would go through setters.
TEST(OptionsRecords, CreationStates) {
    qvnVoipOptionsHandle voip = qvn_VoipOptions_Create();
    EXPECT_EQ(voip->bitrateForNewConnections, qvnVoipBitrate_B32000);
    EXPECT_EQ(voip->createNewConnectionUseDtx, qvnVoipDtxState_Enabled);
    qvn_VoipOptions_SetBitrateForNewConnections(voip, qvnVoipBitrate_B64000);
    EXPECT_EQ(voip->bitrateForNewConnections, qvnVoipBitrate_B64000);
    qvn_VoipOptions_Destroy(voip);

    qvnMatchmakingOptionsHandle mm = qvn_MatchmakingOptions_Create();
    EXPECT_EQ(mm->createRoomJoinPolicy, 5);
    EXPECT_EQ(mm->createRoomMaxUsers, 0u);
    qvn_MatchmakingOptions_Destroy(mm);

    qvnRoomOptionsHandle room = qvn_RoomOptions_Create();
    // A new room record carries no data, no room and leaves updates on, so a host sets just what
    // it wants changed.
    EXPECT_TRUE(room->dataStore.empty());
    EXPECT_EQ(room->roomId, 0u);
    EXPECT_FALSE(room->turnOffUpdates);
    qvn_RoomOptions_Destroy(room);

    // Destroy of a null handle does nothing, for every record.
    qvn_AbuseReportOptions_Destroy(nullptr);
    qvn_ApplicationOptions_Destroy(nullptr);
    qvn_MatchmakingOptions_Destroy(nullptr);
    qvn_RichPresenceOptions_Destroy(nullptr);
    qvn_RoomOptions_Destroy(nullptr);
    qvn_UserOptions_Destroy(nullptr);
    qvn_VoipOptions_Destroy(nullptr);
}

// Setters append without looking for an equal key, copy what they are given, and refuse a null key
// or value with one log line.
TEST(OptionsRecords, PairSettersAppendCopiesAndRefuseNulls) {
    qvnRoomOptionsHandle room = qvn_RoomOptions_Create();
    {
        std::string key = "k";
        std::string value = "one";
        qvn_RoomOptions_SetDataStoreString(room, key.c_str(), value.c_str());
        // Reusing the buffer shows that the first call copied "one". The repeated key adds a
        // second entry and does not replace the first.
        value = "two";
        qvn_RoomOptions_SetDataStoreString(room, key.c_str(), value.c_str());
        // Both strings are overwritten and then destroyed before the checks, so a record that had
        // kept pointers would not still read "k", "one" and "two".
        key = "gone";
        value = "gone";
    }
    ASSERT_EQ(room->dataStore.size(), 2u);
    EXPECT_EQ(room->dataStore[0].key, "k");
    EXPECT_EQ(room->dataStore[0].stringValue, "one");
    EXPECT_EQ(room->dataStore[1].stringValue, "two");

    LogCapture log;
    // With both null, just the key is reported, because it is checked first and ends the call.
    qvn_RoomOptions_SetDataStoreString(room, nullptr, nullptr);
    qvn_RoomOptions_SetDataStoreString(room, "k", nullptr);
    EXPECT_EQ(log.Texts(), (Lines{"roomoptions: qvn_RoomOptions_SetDataStoreString: key was null, "
                                  "ignoring",
                                  "roomoptions: qvn_RoomOptions_SetDataStoreString: value was "
                                  "null, ignoring"}));
    // The refused calls added nothing, so the two earlier entries are still all there is.
    EXPECT_EQ(room->dataStore.size(), 2u);
    qvn_RoomOptions_ClearDataStore(room);
    EXPECT_TRUE(room->dataStore.empty());
    qvn_RoomOptions_Destroy(room);

    qvnMatchmakingOptionsHandle mm = qvn_MatchmakingOptions_Create();
    // One capture serves the whole test, so it is cleared to compare just the lines of the next
    // block.
    log.Clear();
    qvn_MatchmakingOptions_SetEnqueueDataSettingsInt(mm, "n", 5);
    // The refused call sits between two good ones. The entries end up at indexes 0 and 1 with no
    // gap.
    qvn_MatchmakingOptions_SetEnqueueDataSettingsDouble(mm, nullptr, 2.5);
    qvn_MatchmakingOptions_SetEnqueueDataSettingsDouble(mm, "d", 2.5);
    ASSERT_EQ(mm->enqueueDataSettings.size(), 2u);
    EXPECT_EQ(mm->enqueueDataSettings[0].valueType, qvnKeyValuePairType_Integer);
    EXPECT_EQ(mm->enqueueDataSettings[1].doubleValue, 2.5);
    EXPECT_EQ(log.Texts(),
              (Lines{"matchmakingoptions: qvn_MatchmakingOptions_SetEnqueueDataSettings"
                     "Double: key was null, ignoring"}));
    qvn_MatchmakingOptions_Destroy(mm);

    qvnRichPresenceOptionsHandle rp = qvn_RichPresenceOptions_Create();
    log.Clear();
    qvn_RichPresenceOptions_SetArgsString(rp, "a", nullptr);
    // The same refusal in a third record, logged under that record's own tag.
    EXPECT_EQ(log.Texts(), (Lines{"richpresenceoptions: qvn_RichPresenceOptions_SetArgsString: "
                                  "value was null, ignoring"}));
    qvn_RichPresenceOptions_Destroy(rp);
}
