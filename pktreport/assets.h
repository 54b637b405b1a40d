// What the page embeds, made at build time from its sources: the chart library (as its package
// installs it, without the line that names its source map) and the page's own style and script.
#ifndef PKTREPORT_ASSETS_H
#define PKTREPORT_ASSETS_H

#include <cstddef>

extern const unsigned char report_dygraphs_js[];
extern const std::size_t report_dygraphs_js_size;
extern const unsigned char report_dygraphs_css[];
extern const std::size_t report_dygraphs_css_size;
extern const unsigned char report_page_js[];
extern const std::size_t report_page_js_size;
extern const unsigned char report_page_css[];
extern const std::size_t report_page_css_size;

#endif
