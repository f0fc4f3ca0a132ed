// The table of job requests every front end must plan alike (plan_requests.txt): its rows, and
// the words of its columns as the kit's setting keys where a front end's words are the kit's.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vexo::testing {

struct PlanRequest {
    int line = 0;                        // in the file, for messages
    std::string model, ipp, ppd, print;  // "-": that front end cannot say the request
};

using KitSettings = std::vector<std::pair<std::string, std::string>>;

inline std::string TrimColumn(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The rows of the table; a line without four columns is left out and counted in `malformed`.
inline std::vector<PlanRequest> ReadPlanRequests(const std::string &path, int *malformed = nullptr) {
    std::ifstream in(path);
    std::vector<PlanRequest> rows;
    int number = 0;
    if (malformed) *malformed = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (TrimColumn(line).empty() || TrimColumn(line)[0] == '#') continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) columns.push_back(TrimColumn(field));
        // A row whose last column is empty ends in a bar, which getline does not count.
        if (!line.empty() && line.back() == '|') columns.emplace_back();
        if (columns.size() != 4) {
            if (malformed) ++*malformed;
            continue;
        }
        rows.push_back({number, columns[0], columns[1], columns[2], columns[3]});
    }
    return rows;
}

// NAME=VALUE words: IPP attributes (the kit's keys already) or PPD choices.
inline KitSettings ColumnPairs(const std::string &column) {
    KitSettings pairs;
    std::istringstream words(column);
    for (std::string word; words >> word;) {
        const size_t eq = word.find('=');
        pairs.emplace_back(word.substr(0, eq), eq == std::string::npos ? "" : word.substr(eq + 1));
    }
    return pairs;
}

// vexo-print's options in the kit's keys, as vexo-print hands them on; an option the table should
// not hold is answered in `unknown`.
inline KitSettings VexoPrintSettings(const std::string &column, std::string *unknown = nullptr) {
    KitSettings keys;
    std::vector<std::string> w;
    std::istringstream words(column);
    for (std::string word; words >> word;) w.push_back(word);
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string value = i + 1 < w.size() ? w[i + 1] : "";
        if (w[i] == "--media" || w[i] == "--quality" || w[i] == "--paper" || w[i] == "--head") {
            keys.emplace_back(w[i].substr(2), value);
            ++i;
        } else if (w[i] == "--custom-size") {
            keys.emplace_back("paper", "custom_" + value + "mm");
            ++i;
        } else if (w[i] == "--mono") {
            keys.emplace_back("color", "monochrome");
        } else if (w[i] == "--no-black") {
            keys.emplace_back("color", "color-no-black");
        } else if (w[i] == "--banner") {
            keys.emplace_back("banner", "true");
        } else if (unknown) {
            *unknown = w[i];
        }
    }
    return keys;
}

}  // namespace vexo::testing
