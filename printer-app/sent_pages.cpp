// The web page of what a printer last sent: the model and what it prints, and for each of the
// last jobs the settings it printed with and the preview of the stream decoded back ("sent"),
// with a page of its own per job ("sent?job=N") and the preview image ("sent.png?job=N").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer-app/app.h"

namespace vexo::app {

namespace {

// The context handed to both callbacks. It keeps the printer's id instead of a pointer, so each
// page request looks the printer up afresh and gets null, not a dangling pointer, once the printer
// is deleted.
struct PageData {
    App *app;
    pappl_system_t *system;
    int printer_id;
};

// Searches by id alone: the null arguments leave the resource path and the device URI out of the
// match. The result may be null, which SentPage must check before using it.
pappl_printer_t *PrinterOf(const PageData *pd) {
    return papplSystemFindPrinter(pd->system, nullptr, pd->printer_id, nullptr);
}

// The job number in a "job=N" query, 0 without one.
int QueryJob(pappl_client_t *client) {
    const char *options = papplClientGetOptions(client);
    if (!options) return 0;
    // Reads the digits after the first "job=", so "job=12" gives 12. Text that is no number gives
    // 0 as well, which SentPage takes as a request for the whole list.
    const char *job = std::strstr(options, "job=");
    return job ? std::atoi(job + 4) : 0;
}

// The length 0 tells PAPPL to escape up to the terminating NUL. Text that comes with a job, such
// as its name, has to go through here, or its < and & would be taken as markup.
void Escaped(pappl_client_t *client, const std::string &text) {
    papplClientHTMLEscape(client, text.c_str(), 0);
}

void ModelSummary(pappl_client_t *client, const Driver *driver) {
    const vexo_caps *caps = driver->caps;
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\"><h2 class=\"title\">Model</h2>\n");
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n<tr><th>Model:</th><td id=\"vexo-model\">");
    Escaped(client, driver->description);
    papplClientHTMLPuts(client, "</td></tr>\n<tr><th>Media sizes:</th><td><ul id=\"vexo-media-sizes\">");
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        // Sizes are held in hundredths of a millimetre: 21000 prints as 210.0. Dividing by 100.0
        // rather than 100 keeps the decimal.
        papplClientHTMLPrintf(client, "<li>%s (%.1f x %.1f mm)</li>", p->pwg_name, p->width_mm100 / 100.0,
                              p->height_mm100 / 100.0);
    }
    papplClientHTMLPuts(client, "</ul></td></tr>\n<tr><th>Media types:</th><td><ul id=\"vexo-media-types\">");
    for (int i = 0; i < vexo_caps_media_count(caps); ++i)
        papplClientHTMLPrintf(client, "<li>%s (%s)</li>", vexo_caps_media(caps, i)->pwg_name,
                              vexo_caps_media(caps, i)->name);
    papplClientHTMLPuts(client, "</ul></td></tr>\n<tr><th>Resolutions:</th><td>");
    for (int i = 0; i < vexo_caps_resolution_count(caps); ++i) {
        int x = 0, y = 0;
        // An index whose resolution can't be read is left out, so the initial 0 x 0 is not shown.
        if (vexo_caps_resolution(caps, i, &x, &y) == VEXO_OK)
            papplClientHTMLPrintf(client, "%d x %d dpi<br>", x, y);
    }
    papplClientHTMLPuts(client, "</td></tr>\n</tbody></table></div></div>\n");
}

// Writes one table row of six cells. Their number and order must match the header row in SentPage,
// as must the colspan of its empty-table messages.
void JobRow(pappl_client_t *client, const std::string &base, const SentJob &job, bool large) {
    papplClientHTMLPrintf(client,
                          "<tr class=\"vexo-job\" data-job=\"%d\"><td><a href=\"%s?job=%d\">%d</a></td><td>",
                          job.job_id, base.c_str(), job.job_id, job.job_id);
    Escaped(client, job.name);
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, job.settings.empty() ? std::string("-") : job.settings);
    papplClientHTMLPrintf(client, "</td><td>%d</td><td>", job.pages);
    if (job.ok)
        papplClientHTMLPuts(client, "sent");
    else
        Escaped(client, "not sent: " + job.message);
    papplClientHTMLPuts(client, "</td><td>");
    // Without a preview the cell is still opened and closed, only empty, so the row keeps its six
    // columns.
    if (!job.preview_png.empty()) {
        // The width is capped, at 200 in the list and 480 on a job's own page, and a smaller
        // preview is not enlarged. The height follows in proportion: 2400 x 3600 in the list gives
        // w = 200 and h = 3600 * 200 / 2400 = 300. Multiplying first matters, as 200 / 2400 is 0
        // in integers; the test on the width avoids dividing by zero.
        const int w = std::min(job.preview_width, large ? 480 : 200);
        const int h = job.preview_width > 0 ? job.preview_height * w / job.preview_width : 0;
        // The image address is the page's path plus ".png", which has to agree with the "sent.png"
        // path registered in AddSentPages.
        papplClientHTMLPrintf(client,
                              "<img class=\"vexo-preview\" src=\"%s.png?job=%d\" width=\"%d\" height=\"%d\" "
                              "alt=\"first page as sent\" style=\"border: thin solid #888;\">",
                              base.c_str(), job.job_id, w, h);
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
}

bool SentPage(pappl_client_t *client, void *user) {
    const PageData *pd = static_cast<const PageData *>(user);
    pappl_printer_t *printer = PrinterOf(pd);
    // Both not-found answers must come before the printer header, since a status can't be changed
    // once that has gone out.
    if (!printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    const PrinterData *printer_data = static_cast<const PrinterData *>(data.extension);
    if (!printer_data) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);

    char base[256];
    papplPrinterGetPath(printer, "sent", base, sizeof base);
    // A number other than 0 turns the list into a single job's page: no model summary, another
    // heading, a larger preview and only the matching row.
    const int wanted = QueryJob(client);
    const auto jobs = pd->app->Sent(pd->printer_id);
    // The printer header sends the response line and fields itself.
    papplClientHTMLPrinterHeader(client, printer, "Sent to printer", 0, nullptr, nullptr);
    const std::string identify = printer_data->IdentifyMessage();
    if (!identify.empty()) {
        papplClientHTMLPuts(
            client, "<div class=\"row\"><div class=\"col-12\"><p id=\"vexo-identify\"><b>Identify:</b> ");
        Escaped(client, identify);
        papplClientHTMLPuts(client, "</p></div></div>\n");
    }
    if (!wanted) ModelSummary(client, printer_data->driver);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\"><h2 class=\"title\">");
    if (wanted)
        papplClientHTMLPrintf(client, "Job %d as sent", wanted);
    else
        papplClientHTMLPuts(client, "Last jobs as sent");
    papplClientHTMLPuts(client,
                        "</h2>\n<table class=\"list\" id=\"vexo-sent\"><thead><tr><th>Job</th><th>Name</th>"
                        "<th>Settings</th><th>Pages</th><th>Result</th><th>First page as sent</th></tr>"
                        "</thead><tbody>\n");
    // Stays false both when nothing was sent and when the wanted job is not among those kept; the
    // message below tells the two apart.
    bool shown = false;
    for (const SentJob &job : jobs) {
        if (wanted && job.job_id != wanted) continue;
        JobRow(client, base, job, wanted != 0);
        shown = true;
    }
    if (!shown)
        papplClientHTMLPuts(client,
                            wanted ? "<tr><td colspan=\"6\">This job's stream is no longer kept.</td></tr>\n"
                                   : "<tr><td colspan=\"6\">No job sent yet.</td></tr>\n");
    papplClientHTMLPuts(client, "</tbody></table></div></div>\n");
    // Each preview records its own size once it has arrived whole, for whoever checks the page.
    papplClientHTMLPuts(
        client,
        "<script>document.querySelectorAll('img.vexo-preview').forEach(function (img) {"
        " function seen() { img.dataset.natural = img.naturalWidth + 'x' + img.naturalHeight; }"
        " if (img.complete && img.naturalWidth) seen(); else img.addEventListener('load', seen); });"
        "</script>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

// Serves the preview file of one job. The query supplies only a number; the file's path comes from
// the matching job record.
bool SentPreview(pappl_client_t *client, void *user) {
    const PageData *pd = static_cast<const PageData *>(user);
    const int wanted = QueryJob(client);
    std::string file;
    for (const SentJob &job : pd->app->Sent(pd->printer_id))
        if (job.job_id == wanted) file = job.preview_png;
    // An unknown job and a job without a preview both leave the name empty, so they share the -1
    // of a failed open and one not-found answer.
    const int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) close(fd);
        return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    }
    // The size and modification time go out with the header, ahead of the data, which is why fstat
    // has to succeed first.
    bool ok = papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", info.st_mtime,
                                 static_cast<size_t>(info.st_size));
    http_t *http = papplClientGetHTTP(client);
    char buffer[65536];
    ssize_t n;
    // The file is passed on in pieces of up to 64 KB instead of being loaded whole. A failed write
    // ends the loop and becomes the return value; the descriptor is closed either way.
    while (ok && (n = read(fd, buffer, sizeof buffer)) > 0)
        ok = httpWrite2(http, buffer, static_cast<size_t>(n)) >= 0;
    close(fd);
    return ok;
}

}  // namespace

// Registers the page and its image for one printer, both with the same PageData.
void AddSentPages(pappl_printer_t *printer, App *app) {
    pappl_system_t *system = papplPrinterGetSystem(printer);
    static std::mutex lock;
    // A deque because push_back leaves the existing elements where they are: PAPPL holds pointers
    // to them, which a growing vector would invalidate. For the same reason pd can be used after
    // the lock is released.
    static std::deque<PageData> pages;  // stays with the system; printers come back under new ids
    PageData *pd;
    {
        std::lock_guard<std::mutex> guard(lock);
        pages.push_back({app, system, papplPrinterGetID(printer)});
        pd = &pages.back();
    }
    char path[256];
    papplPrinterGetPath(printer, "sent", path, sizeof path);
    papplSystemAddResourceCallback(system, path, "text/html", SentPage, pd);
    // The link is added while path still holds the page's address; the next call overwrites the
    // buffer with that of the image, which gets no link.
    papplPrinterAddLink(printer, "Sent to printer", path, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_JOB);
    papplPrinterGetPath(printer, "sent.png", path, sizeof path);
    papplSystemAddResourceCallback(system, path, "image/png", SentPreview, pd);
}

}  // namespace vexo::app
