// A complete model data file for the composer's requests: model header, the resources of requests
// 4, 6 and 7, and a printer database in one of its arrangements; with the job's host record.
#pragma once

#include <string>
#include <vector>

#include "composer_fixture.h"
#include "modelkit/database_tables.h"

namespace vexo::testing {

enum class Database { kCombined0, kCombined1, kCombined2, kSeparated, kNone };

// The job: media type 1, print quality 5, print head 2, setting21 1, known paper size 9;
// setting28 3, which resource 1019 turns into setting22 40.
constexpr int16_t kMedia = 1, kQuality = 5, kHead = 2, kSetting21 = 1, kPaper = 9, kSetting28 = 3,
                  kSetting22 = 40;
// Database result: parameter values, and mode values 0 to 9.
constexpr int32_t kParamA = 0x10007, kParamB = -3;
constexpr int32_t kModeValues[10] = {201, 202, 360, 720, 0x41, 0x52, 0x1F63, 0x74, 0x185, 0x96};
const modelkit::Bytes kModeBlock = {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x01};  // a command block's run

inline modelkit::KeySettings JobKeys() {
    modelkit::KeySettings k;
    k.printQuality = kQuality;
    k.setting22 = kSetting22;
    k.setting21 = kSetting21;
    k.printHead = kHead;
    k.mediaType = kMedia;
    return k;
}

struct JobModel {
    int16_t formatType = 0;
    Database database = Database::kCombined0;
    int32_t nibbleSelector = 1;
    modelkit::Bytes commandBlock = kModeBlock;  // struct-type-1 and separated databases
    modelkit::KeySettings keys = JobKeys();     // of the database record
};

// Format-1 margin record of the known paper size: left 340, top 300, width 20320, height 28130,
// pfLength 665, pfValue2 6, pfWidth 480, pfValue4 8.
inline std::vector<int64_t> KnownFormat1Margins() {
    return {340, 300, 1270, 20320, 28130, 665, 6, 480, 8};
}
inline std::vector<int64_t> KnownFormat2Margins() {
    return {0, 0,  20,  0,  20320, 28130, 360,  300, 1270, 665,  6,   480,
            8, 13, 600, 15, 16,    4800,  6645, 19,  20,   4961, 7016};
}

inline void AddDatabase(modelkit::TableFile &tf, const JobModel &m) {
    using namespace modelkit;
    if (m.database == Database::kNone) return;
    if (m.database == Database::kSeparated) {
        Record2000 r;
        r.keys = m.keys;
        r.s = {static_cast<int16_t>(kParamA),
               static_cast<int16_t>(kParamB),
               static_cast<int16_t>(kModeValues[0]),
               static_cast<int16_t>(kModeValues[1]),
               0,
               0,
               0,
               0,
               0,
               0};
        tf.Add(kDatabaseTag, 2000, PackSeparatedTable(MakeTable2000(0, {}, {r})));
        tf.Add(kDatabaseTag, 2001, PackSeparatedTable(MakeTable2001({{m.keys, m.commandBlock}})));
        return;
    }
    CombinedRecord r;
    r.keys = m.keys;
    // Format 2 stores its values in 16 bits: the low half of kParamA.
    r.paramValueA = m.database == Database::kCombined2 ? static_cast<int16_t>(kParamA) : kParamA;
    r.paramValueB = kParamB;
    for (int i = 0; i < 10; ++i) r.modeValue[i] = kModeValues[i];
    r.command = m.commandBlock;
    CombinedTable t;
    t.format = m.database == Database::kCombined0 ? 0 : m.database == Database::kCombined1 ? 1 : 2;
    t.records = {r};
    tf.Add(kDatabaseTag, CombinedTableID(kMedia), PackCombinedTable(t));
}

inline modelkit::TableFile BuildJobModel(const JobModel &m) {
    using namespace modelkit;
    HeaderValues h;
    h.formatType = m.formatType;
    h.nibbleSelector = m.nibbleSelector;
    TableFile tf = ModelWithHeader(h);
    AddResource(tf, 1019, KeyedTable({28}, 2, {{{kSetting28}, {kSetting22}}}));
    AddResource(
        tf, 1018,
        KeyedTable({27}, 2, {{{int16_t(kModeValues[0])}, {11, 12}}, {{int16_t(kModeValues[1])}, {13, 14}}}));
    const bool format1 = m.formatType == 0;
    AddResource(tf, 1003,
                KeyedTable({10}, 4, {{{kPaper}, format1 ? KnownFormat1Margins() : KnownFormat2Margins()}}));
    AddResource(tf, 1008, KeyedTable({1}, 1, {{{kMedia}, {2, 1, 0, 3}}}));
    AddResource(tf, 1010, KeyedTable({3}, 2, {{{kQuality}, {0x4321}}}));
    AddDatabase(tf, m);
    return tf;
}

// A QxParm naming the model data file with the job's settings, as request 7 fills them in.
inline QxParm JobParm(const std::string &name) {
    QxParm parm = ParmFor(name);
    parm.mediaType = kMedia;
    parm.printQuality = kQuality;
    parm.printHead = kHead;
    parm.setting21 = kSetting21;
    parm.setting22 = kSetting22;
    parm.paperSize = kPaper;
    return parm;
}

inline HostParm JobHost(int16_t hostCode = 4) {
    HostParm h;
    std::memset(&h, 0, sizeof h);
    h.hostCode = hostCode;
    h.extHostCode = 7;
    h.mediaType = kMedia;
    h.printQuality = kQuality;
    h.setting4 = 44;
    h.setting5 = 55;
    h.paperSize = kPaper;
    h.setting28 = kSetting28;
    h.bannerFlag = 0;
    h.printHead = kHead;
    h.setting21 = kSetting21;
    h.customWidth = 21000;
    h.customHeight = 29700;
    return h;
}

}  // namespace vexo::testing
