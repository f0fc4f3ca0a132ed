// Compiles the sample models into MODELS_DIR and writes the seed corpus of every fuzz target from
// them at build time:
//   make_seeds OUT MODELS_DIR MODEL_SOURCES_DIR
// OUT/<target>/ gets the seeds; each is a valid input of its target that reaches deep (an intact
// model under its requests, a whole output job, a stream the library wrote, a sample description).
#include <filesystem>
#include <string>

#include "fuzz/composer_calls.h"
#include "streamkit/stream.h"
#include "tests/jobs/sample_models.h"
#include "tools/common/image_io.h"
#include "vexo/qxoutput.h"
#include "vexo/qxsptsrc.h"

namespace {

using namespace vexo::fuzz;
namespace fs = std::filesystem;

// Set once by main before any seeder runs. Seed writes below out, Model reads from models and
// ModelSourceSeeds reads sources.
std::string out, models, sources;
// The index is more than a loop bound: it is written as the model byte of the composer_host seeds
// and is the digit after "m" in the seed names, so reordering the list changes both.
constexpr const char *kModels[] = {"vexo100.tbl", "vexo100c.tbl", "vexo900.tbl"};

// The folder is made on demand, so a target needs no set-up of its own. Names must be unique
// within a target, because two seeds of one name share one path.
void Seed(const std::string &target, const std::string &name, const Bytes &bytes) {
    fs::create_directories(out + "/" + target);
    WriteFile(out + "/" + target + "/" + name, bytes.data(), bytes.size());
}

// An empty result counts as a failed read, so that no composer seed is built from a header with no
// model behind it.
Bytes Model(const char *name) {
    const Bytes b = ReadFile(models + "/" + name);
    if (b.empty()) Fail("cannot read a sample model");
    return b;
}

// Writes the seeds of four targets, because all of them start from compiled tables:
// composer_model, composer_host, model_dump and model_level.
void ComposerSeeds() {
    for (int m = 0; m < 3; ++m) {
        const Bytes file = Model(kModels[m]);
        const std::string model = std::to_string(m);
        // composer_model: style, request, failure, settings, file.
        for (uint8_t style = 0; style < 4; ++style) {
            for (uint8_t request = 0; request < 13; ++request) {
                // Styles 0 and 1 get 13 seeds each and styles 2 and 3 one each, 28 for a model
                // before the allocation failure seeds.
                if (style >= 2 && request > 0) break;  // the job runs its own requests
                // The name shows the request plus one: request byte 9 goes with settings byte 1
                // and is named r10.
                Bytes b{style, request, 0, static_cast<uint8_t>(request % 8)};
                PutBytes(b, file.data(), file.size());
                Seed("composer_model",
                     "m" + model + "-s" + std::to_string(style) + "-r" + std::to_string(request + 1), b);
            }
            // Setting bit 1 turns each style into one of the two job styles, each with two failure
            // bytes: style 2 gets 3 and 17, style 3 gets 10 and 24.
            Bytes oom{static_cast<uint8_t>(style | 2), 0, static_cast<uint8_t>(3 + 7 * style), 0};
            PutBytes(oom, file.data(), file.size());
            Seed("composer_model", "m" + model + "-job-oom" + std::to_string(style), oom);
        }
        // composer_host: model, calls, host record, parameter record, layout, entries, requests.
        const HostParm settings[] = {JobHostParm(0, 5, 9, 0, 0, 0), JobHostParm(52, 0, 1, 0, 0, 0),
                                     JobHostParm(0, 15, 9, 1, 0, 1), JobHostParm(7, 10, 256, 0, 1, 0)};
        // Counts over settings, calls and orders, 4 * 2 * 2 = 16 seeds a model. It restarts at 0
        // for the next model, whose "m" prefix keeps the names apart.
        int n = 0;
        for (const HostParm &host : settings) {
            for (uint8_t calls = 0; calls < 2; ++calls) {
                const std::vector<std::vector<uint8_t>> orders = {{7, 4, 6},
                                                                  {7, 1, 2, 3, 8, 9, 10, 11, 12, 13}};
                for (const auto &order : orders) {
                    Bytes b{static_cast<uint8_t>(m), calls};
                    // The records go in as raw memory, so a seed has the struct layout of the
                    // build that wrote it. A change to one of these structs needs the corpus made
                    // again.
                    PutBytes(b, &host, sizeof host);
                    QxParm parm;
                    // Clears padding as well as fields, so the bytes copied into the seed are the
                    // same on each run.
                    std::memset(&parm, 0, sizeof parm);
                    PutBytes(b, &parm, sizeof parm);
                    const LayoutBlock layout = PaperLayout(21000, 29700);
                    PutBytes(b, &layout, sizeof layout);
                    b.push_back(0);
                    b.insert(b.end(), order.begin(), order.end());
                    Seed("composer_host", "m" + model + "-" + std::to_string(n++), b);
                }
            }
        }
        // model_dump: kind, file.
        Bytes dump{0};
        PutBytes(dump, file.data(), file.size());
        Seed("model_dump", kModels[m], dump);
    }
    // The order must be that of kFiles in fuzz/model_level.cpp, because the index is written as
    // the byte that selects the file to replace there.
    const char *levelFiles[] = {"vexoname581.tbl", "vexodbg0581.tbl", "vexochg0581.tbl", "vxcal021.ini"};
    for (uint8_t which = 0; which < 4; ++which) {
        const Bytes file = ReadFile(models + "/" + levelFiles[which]);
        for (uint16_t match : {uint16_t{QXCAL_MATCH_A}, uint16_t{QXCAL_MATCH_AB}, uint16_t{QXCAL_MATCH_BC}}) {
            Bytes b{which};
            // The query follows the order in which model_level takes it: model ID, match type,
            // then values A, B and C. With the selector that is 1 + 4 + 2 + 12 = 19 bytes before
            // the file.
            Put<int32_t>(b, 37);
            Put<uint16_t>(b, match);
            for (int32_t v : {1, 5, 0}) Put<int32_t>(b, v);
            PutBytes(b, file.data(), file.size());
            Seed("model_level", std::string(levelFiles[which]) + "-" + std::to_string(match), b);
        }
        // model_dump numbers the name list, group and change files 1 to 3, hence the plus one. The
        // calibration list has no kind there and is left out.
        if (which < 3) {
            Bytes dump{static_cast<uint8_t>(which + 1)};
            PutBytes(dump, file.data(), file.size());
            Seed("model_dump", levelFiles[which], dump);
        }
    }
}

// output_job inputs: settings, then a page set-up, lines of every fill kind over the page's
// bands, and the page end.
struct OutputSeed {
    int16_t quality, media, setting21, setting35, banner;
    int pages;
    uint8_t fail;
};

// The writing half of Job::Run and Job::Call in fuzz/output_job.cpp. Each operand must match what
// the reader takes, or all later bytes are read as the wrong calls. The second byte, 0, selects
// QX_OUTPUT_MODEL.
Bytes OutputJob(const OutputSeed &s) {
    Bytes b{s.fail, 0};
    for (int16_t v :
         {s.quality, s.media, int16_t{0}, s.setting21, int16_t{0}, s.setting35, int16_t{0}, s.banner})
        Put<int16_t>(b, v);
    // A page is 1 + 40 + 1 = 42 calls, so the longest job, three pages, makes 126 and stays under
    // the reader's limit of 400.
    for (int page = 0; page < s.pages; ++page) {
        b.push_back(0);  // OutputInitPart, nothing changed
        // Only field numbers below 8 change a setting. The reader takes the two value bytes after
        // it in either case, so they must be there.
        b.push_back(0xFF);
        Put<int16_t>(b, 0);
        for (int line = 0; line < 40; ++line) {
            b.push_back(1);                               // OutputProduceTwo
            // Steps run 0, 1, 2, so some lines repeat the raster number before them. The 40 lines
            // of a page end at raster 39.
            b.push_back(static_cast<uint8_t>(line % 3));  // raster step
            b.push_back(line % 5 == 0 ? 0xFF : 0x8F);     // planes, with new pixels
            // The count must equal the plane bits set in the byte above: seven for 0xFF, four for
            // 0x8F. The top bit is not a plane but asks for a fill kind in each record.
            for (int p = 0; p < (line % 5 == 0 ? 7 : 4); ++p) {
                const uint8_t kind = static_cast<uint8_t>(line + p);
                b.push_back(kind);
                // Only fill kind 1 has operands, and the length repeats the sum in FillPlane: kind
                // 41 takes 1 + 41 / 4 % 16 = 11 bytes.
                if (kind % 4 == 1)
                    for (int k = 0; k < 1 + kind / 4 % 16; ++k)
                        b.push_back(static_cast<uint8_t>(0x11 * (k + p)));
                Put<int16_t>(b, static_cast<int16_t>(line * 7 % 300));
                Put<int16_t>(b, static_cast<int16_t>(1200 + line * 31));
                Put<int16_t>(b, static_cast<int16_t>(line % 4));
            }
        }
        if (s.banner && page + 1 < s.pages) {
            // Without bit 0x40 the operand is one byte added to the current raster, here 39 + 64 =
            // 103. The last page of a banner job is flushed instead.
            b.push_back(5);  // OutputFormFeed a few lines on
            b.push_back(64);
        } else {
            b.push_back(4);  // OutputFlush
        }
    }
    return b;
}

// The stream the output library writes for a page of lines, for the stream reader's seeds.
Bytes OutputStream(const OutputSeed &s) {
    void *context = nullptr;
    if (OutputOpen(&context) != QXOUT_OPENED) Fail("OutputOpen");
    // Settings not named below stay zero, as in OutputJob. The seed's fail value is not used here,
    // so no allocation is made to fail while the stream is written.
    QxParm parm;
    std::memset(&parm, 0, sizeof parm);
    parm.printQuality = s.quality;
    parm.mediaType = s.media;
    parm.setting21 = s.setting21;
    parm.setting35 = s.setting35;
    parm.bannerFlag = s.banner;
    Bytes stream;
    // The bytes are copied out before OutputComplete, because the items of a list point into
    // buffers that the context owns.
    auto send = [&](void *list) {
        vexo::streamkit::AppendOutputList(*static_cast<QxOutputList *>(list), stream);
        OutputComplete(&context);
    };
    // The planes start 100 bytes apart, the last at 300. A line up to pixel 1500 at 4 bits a pixel
    // needs about 750 bytes, so each stays inside the 2048.
    std::vector<uint8_t> pixels(2048);
    // Each eleventh byte is zero and the rest are i * 13 cut to eight bits: i = 20 gives 260,
    // stored as 4.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37 % 11 == 0 ? 0 : i * 13);
    // If the settings are refused the stream stays empty, and OutputSeeds still writes it as a
    // seed.
    if (OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL) == 0) {
        for (int page = 0; page < s.pages; ++page) {
            if (OutputInitPart(&context, &parm) != 0) break;
            // Visits 0, 1, 3, 4, 6, 7 and so on, leaving each third raster without a line.
            for (int32_t line = 0; line < 50; line += 1 + line % 3) {
                QxRasterInfo info;
                std::memset(&info, 0, sizeof info);
                info.rasterNumber = line + (line > 30 ? 200 : 0);
                for (int p = 0; p < 4; ++p)
                    info.planes[p] = {pixels.data() + p * 100, int16_t(1500 - line), int16_t(line), 0};
                void *list = nullptr;
                if (OutputProduceTwo(&context, &info, &list) == 0) send(list);
            }
            void *list = nullptr;
            // Position 300 lies past the last raster of the page, 49 + 200 = 249.
            const int r = s.banner && page + 1 < s.pages ? OutputFormFeed(&context, &list, 300)
                                                         : OutputFlush(&context, &list);
            if (r == 0) send(list);
        }
        if (s.banner) {
            void *list = nullptr;
            if (OutputFlush(&context, &list) == 0) send(list);
        }
    }
    OutputClose(&context);
    return stream;
}

void OutputSeeds() {
    // Columns follow OutputSeed: quality, media, settings 21 and 35, banner, pages, fail. The row
    // with 1, 3, 0 at its end is a banner job of three pages: feed, feed, flush. A fail of 9 lets
    // eight allocations succeed first.
    const OutputSeed seeds[] = {{5, 0, 0, 0, 0, 1, 0},  {10, 7, 0, 0, 0, 2, 0}, {0, 52, 0, 0, 0, 1, 0},
                                {15, 0, 1, 0, 0, 1, 0}, {5, 0, 0, 1, 0, 1, 0},  {5, 0, 0, 0, 1, 3, 0},
                                {5, 0, 0, 0, 0, 2, 9},  {10, 7, 0, 0, 1, 2, 40}};
    int n = 0;
    for (const OutputSeed &s : seeds) {
        Seed("output_job", "job" + std::to_string(n), OutputJob(s));
        Seed("stream_decode", "stream" + std::to_string(n), OutputStream(s));
        ++n;
    }
}

void ModelSourceSeeds() {
    for (const auto &e : fs::directory_iterator(sources)) {
        // Takes the descriptions of this folder only, not of folders below it, and stores them
        // without a header, since model_compile reads its whole input as text.
        if (e.path().extension() != ".json") continue;
        Seed("model_compile", e.path().filename().string(), ReadFile(e.path().string()));
    }
}

void ImageSeeds() {
    // Small images of every header form the readers know, and a PNG of each colour type written
    // by the tools' own writer.
    const std::string texts[] = {"P1\n3 2\n1 0 1\n0 1 0\n", "P2\n2 2\n15\n0 5 10 15\n",
                                 "P3\n# comment\n2 1\n255\n255 0 0 0 0 255\n",
                                 "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                 "\xff\x00\x00\x80\x00\xff\x00\xff"};
    int n = 0;
    for (const std::string &t : texts)
        Seed("image_decode", "text" + std::to_string(n++), Bytes(t.begin(), t.end()));
    Bytes p5{'P', '5', '\n', '3', ' ', '1', '\n', '6', '5', '5', '3', '5', '\n'};
    // A maximum of 65535 means two bytes a sample, high byte first, so three pixels need six bytes
    // and the first sample is 0x0028.
    for (int i = 0; i < 6; ++i) p5.push_back(static_cast<uint8_t>(i * 40));
    Seed("image_decode", "p5-16bit", p5);
    Bytes p6{'P', '6', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n'};
    // 2 * 2 pixels of three samples, one byte each.
    for (int i = 0; i < 12; ++i) p6.push_back(static_cast<uint8_t>(i * 20));
    Seed("image_decode", "p6", p6);
    // PBM rows are padded to whole bytes: nine pixels take two, and the ninth is the top bit of
    // the second.
    Bytes p4{'P', '4', '\n', '9', ' ', '2', '\n', 0xA5, 0x80, 0x5A, 0x00};
    Seed("image_decode", "p4", p4);
    for (int channels : {1, 3}) {
        // The writer needs a path, so the PNG goes beside the target folders, is read back and
        // then removed. The Seed calls above have already made the folder.
        const std::string path = out + "/png-" + std::to_string(channels) + ".png";
        std::vector<uint8_t> pixels(static_cast<size_t>(5 * 3 * channels));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 17);
        vexo::tools::WritePng(path, 5, 3, channels, pixels.data());
        Seed("image_decode", "png" + std::to_string(channels), ReadFile(path));
        fs::remove(path);
    }
}

// host_settings: message room, call, text.
void HostSettingSeeds() {
    const std::string lists[] = {"media=plain quality=normal paper=a4 color=color banner=false",
                                 "media=photographic-glossy,quality=ipp:5,paper=iso_a4_210x297mm head=0",
                                 "paper=custom_100x150mm color=monochrome resolution=720 banner=yes",
                                 "quality=draft paper=na_letter_8.5x11in color=color-no-black media=7"};
    int n = 0;
    for (const std::string &text : lists) {
        // Lists 0 and 2 get 200 bytes of message room, lists 1 and 3 only 16, so a longer message
        // would meet the end of its room. The 0 selects the list call.
        Bytes b{static_cast<uint8_t>(n % 2 ? 16 : 200), 0};
        b.insert(b.end(), text.begin(), text.end());
        Seed("host_settings", "list" + std::to_string(n++), b);
    }
    const std::pair<std::string, std::string> pairs[] = {
        {"media", "matte"}, {"paper", "letter"}, {"banner", "on"}};
    for (const auto &[key, value] : pairs) {
        Bytes b{64, 1};
        b.insert(b.end(), key.begin(), key.end());
        // The target splits at the first NUL, so this byte ends the key. The value needs none, as
        // it runs to the end of the input.
        b.push_back(0);
        b.insert(b.end(), value.begin(), value.end());
        Seed("host_settings", "pair-" + key, b);
    }
}

// cups_raster: every raster form, page count and colour space of the filter's fixture job, intact
// (no cut, nothing overwritten), so that the mutations start from jobs the filter prints.
void CupsRasterSeeds() {
    // Makes 16 seeds. The page count byte follows the colour space instead of having a loop:
    // spaces 0 to 3 get 0, 1, 2 and 0.
    for (uint8_t form = 0; form < 4; ++form)
        for (uint8_t space = 0; space < 4; ++space)
            Seed("cups_raster", "form" + std::to_string(form) + "-space" + std::to_string(space),
                 Bytes{form, static_cast<uint8_t>(space % 3), space, 0, 0});
}

}  // namespace

// raster_intake: rasters of every pixel format and placement at, below and above the job's
// resolution, on a small paper with margins, a few rows each.
void RasterIntakeSeeds() {
    const struct {
        uint8_t flags, pixels;
        int32_t width, height;
        int16_t xDpi, yDpi;
        uint8_t placement;
        int32_t x, y;
    } rasters[] = {{0x05, 1, 300, 200, 0, 0, 0, 0, 0},        {0x0a, 3, 600, 400, 1440, 1440, 0, 0, 0},
                   {0x09, 4, 75, 50, 300, 300, 1, 0, 0},       {0x16, 3, 250, 300, 600, 600, 2, 12, 9},
                   {0x05, 5, 128, 64, 0, 0, 3, 0, 0},          {0x0f, 6, 301, 40, 720, 360, 2, -5, -7},
                   {0x00, 7, 90, 33, 96, 96, 0, 0, 0},         {0x15, 4, 40, 40, 0, 0, 3, 0, 0}};
    int n = 0;
    for (const auto &r : rasters) {
        Bytes b{r.flags};
        Put<uint16_t>(b, 400);
        Put<uint16_t>(b, 300);
        for (uint8_t margin : {8, 6, 5, 7}) b.push_back(margin);
        b.push_back(r.pixels);
        // Put takes its width from the field's type here, so changing a type in the struct above
        // also changes the seed's byte layout.
        Put(b, r.width);
        Put(b, r.height);
        Put(b, r.xDpi);
        Put(b, r.yDpi);
        b.push_back(r.placement);
        Put(b, r.x);
        Put(b, r.y);
        b.push_back(60);
        // Sample bytes that differ from raster to raster: raster 1 starts 1, 54, 107.
        for (int i = 0; i < 97; ++i) b.push_back(static_cast<uint8_t>(i * 53 + n));
        Seed("raster_intake", "raster" + std::to_string(n++), b);
    }
}

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds OUT MODELS_DIR MODEL_SOURCES_DIR\n");
        return 2;
    }
    out = argv[1];
    models = argv[2];
    sources = argv[3];
    // Deletes all of OUT, so that seeds no longer made do not linger. OUT must therefore not hold
    // the model sources or anything else worth keeping.
    fs::remove_all(out);
    // Must come before ComposerSeeds, which reads the compiled tables from models. The other
    // seeders do not use them.
    vexo::testjobs::CompileSampleModels(sources, models);
    ComposerSeeds();
    OutputSeeds();
    ModelSourceSeeds();
    ImageSeeds();
    HostSettingSeeds();
    CupsRasterSeeds();
    RasterIntakeSeeds();
    return 0;
}
