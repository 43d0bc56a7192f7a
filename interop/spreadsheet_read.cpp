// XLSX and ODS reading on liborcus's import interfaces. Cells arrive in row-major order and go
// through the sheet filler as typed text; formats, dates and formulas wait until the whole
// workbook is read, because formulas may read cells of later sheets and a cell's format may
// arrive before or after its value.
#include "interop/spreadsheet_read.h"

#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/sax_parser.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/spreadsheet/import_interface_view.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <condition_variable>
#include <libdeflate.h>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/formula.h"
#include "engine/formula_a1.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/sheet_fill.h"
#include "interop/isolated_read.h"
#include "interop/office_map.h"
#include "interop/serial_date.h"
#include "kit/date_util.h"
#include "kit/zip.h"
#include "module_build.h"

namespace {

namespace ss = orcus::spreadsheet;
namespace oi = orcus::spreadsheet::iface;

// Each stored cell is counted against the load limit at this many bytes, so a small file
// that repeats one cell over a whole sheet cannot fill the memory.
constexpr int64_t BYTES_PER_CELL = 64;

struct TooManyCells {};

// ---------------------------------------------------------------------------------------
// Number formats

// What a number format code means here.
struct NumberFormat {
    int format = 0; // CellPrefs::format
    int decimals = 0;
    bool thousands = false;
    bool date = false;   // a date or time pattern: the value is a serial date
    std::string pattern; // CellPrefs::format_datetime
    std::string prefix;  // literal text before the number
    std::string suffix;  // literal text after it
};

// The codes of the built-in XLSX formats that files refer to by number alone.
const char *builtin_format(size_t id) {
    switch (id) {
    case 0:
        return "General";
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 14:
        return "yyyy-mm-dd";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "yyyy-mm-dd h:mm";
    case 37:
        return "#,##0 ;(#,##0)";
    case 38:
        return "#,##0 ;[Red](#,##0)";
    case 39:
        return "#,##0.00;(#,##0.00)";
    case 40:
        return "#,##0.00;[Red](#,##0.00)";
    case 45:
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mm:ss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    default:
        return nullptr;
    }
}

// The first section of code, with quoted and escaped characters marked literal.
struct FormatChar {
    char c;
    bool literal;
};

std::vector<FormatChar> first_section(const std::string &code) {
    std::vector<FormatChar> out;
    for (size_t i = 0; i < code.size(); i++) {
        const char c = code[i];
        if (c == ';') {
            break;
        }
        if (c == '"') {
            for (i++; i < code.size() && code[i] != '"'; i++) {
                out.push_back({code[i], true});
            }
            continue;
        }
        if (c == '\\' && i + 1 < code.size()) {
            out.push_back({code[++i], true});
            continue;
        }
        if ((c == '_' || c == '*') && i + 1 < code.size()) {
            i++; // padding and fill characters take no room here
            if (c == '_') {
                out.push_back({' ', true});
            }
            continue;
        }
        if (c == '[') {
            const size_t close = code.find(']', i);
            if (close == std::string::npos) {
                break;
            }
            std::string inner = code.substr(i + 1, close - i - 1);
            for (char &ch : inner) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            // Elapsed hours, minutes and seconds read as their plain letters.
            if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string::npos &&
                (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's')) {
                for (char ch : inner) {
                    out.push_back({ch, false});
                }
            }
            i = close;
            continue;
        }
        out.push_back({c, false});
    }
    return out;
}

bool is_date_letter(char c) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's';
}

// An A1 date pattern in the letters this program's patterns use: d, m, y for the date, H, M,
// S for the time; other pattern letters are escaped.
std::string date_pattern(const std::vector<FormatChar> &chars) {
    struct Token {
        char letter; // lower case, or 0 for a literal character
        size_t count;
        char c;
    };
    std::vector<Token> tokens;
    for (size_t i = 0; i < chars.size();) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(chars[i].c)));
        if (!chars[i].literal && is_date_letter(lower)) {
            size_t j = i;
            while (j < chars.size() && !chars[j].literal &&
                   std::tolower(static_cast<unsigned char>(chars[j].c)) == lower) {
                j++;
            }
            tokens.push_back({lower, j - i, 0});
            i = j;
            continue;
        }
        // AM/PM and A/P: this program shows 24 hours.
        if (!chars[i].literal && (lower == 'a') && i + 1 < chars.size() &&
            (chars[i + 1].c == 'M' || chars[i + 1].c == 'm' || chars[i + 1].c == '/')) {
            size_t j = i;
            while (j < chars.size() && !chars[j].literal &&
                   std::strchr("AaMmPp/", chars[j].c) != nullptr) {
                j++;
            }
            while (!tokens.empty() && tokens.back().letter == 0 && tokens.back().c == ' ') {
                tokens.pop_back();
            }
            i = j;
            continue;
        }
        // Fractions of a second ("ss.0") are not shown.
        if (!chars[i].literal && chars[i].c == '.' && !tokens.empty() &&
            tokens.back().letter == 's') {
            size_t j = i + 1;
            while (j < chars.size() && chars[j].c == '0') {
                j++;
            }
            i = j;
            continue;
        }
        tokens.push_back({0, 1, chars[i].c});
        i++;
    }
    std::string out;
    for (size_t k = 0; k < tokens.size(); k++) {
        const Token &t = tokens[k];
        if (t.letter == 0) {
            if (std::strchr("dmyHMS\\", t.c) != nullptr) {
                out += '\\';
            }
            out += t.c;
            continue;
        }
        switch (t.letter) {
        case 'y':
            out += t.count == 2 || t.count == 1 ? "yy" : "y";
            break;
        case 'd':
            out += std::string(std::min<size_t>(t.count, 4), 'd');
            break;
        case 'h':
            out += t.count >= 2 ? "HH" : "H";
            break;
        case 's':
            out += t.count >= 2 ? "SS" : "S";
            break;
        case 'm': {
            // Minutes when an hour comes before or a second after; otherwise the month.
            bool minutes = false;
            if (t.count <= 2) {
                for (size_t b = k; b-- > 0;) {
                    if (tokens[b].letter != 0) {
                        minutes = tokens[b].letter == 'h';
                        break;
                    }
                }
                for (size_t f = k + 1; f < tokens.size() && !minutes; f++) {
                    if (tokens[f].letter != 0) {
                        minutes = tokens[f].letter == 's';
                        break;
                    }
                }
            }
            if (minutes) {
                out += t.count >= 2 ? "MM" : "M";
            } else {
                out += std::string(std::min<size_t>(t.count, 4), 'm');
            }
            break;
        }
        default:
            break;
        }
    }
    return out;
}

NumberFormat read_number_format(const std::string &code) {
    NumberFormat nf;
    std::string lower;
    for (char c : code) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower.empty() || lower == "general" || lower == "standard") {
        return nf;
    }
    const std::vector<FormatChar> chars = first_section(code);
    bool any_date = false;
    bool text = false;
    for (const FormatChar &fc : chars) {
        if (!fc.literal && is_date_letter(fc.c)) {
            any_date = true;
        }
        if (!fc.literal && fc.c == '@') {
            text = true;
        }
    }
    if (any_date) {
        nf.format = 7;
        nf.date = true;
        nf.pattern = date_pattern(chars);
        return nf;
    }
    if (text) {
        nf.format = 1;
        return nf;
    }
    // A number: placeholders 0 # ?, a decimal point, grouping commas, % and an exponent.
    size_t first = chars.size();
    size_t last = 0;
    bool point = false;
    bool percent = false;
    bool exponent = false;
    for (size_t i = 0; i < chars.size(); i++) {
        const FormatChar &fc = chars[i];
        if (fc.literal) {
            continue;
        }
        const char c = fc.c;
        if (c == '0' || c == '#' || c == '?') {
            first = std::min(first, i);
            last = i;
            if (point && !exponent) {
                nf.decimals++;
            }
        } else if (c == '.' && first != chars.size()) {
            point = true;
        } else if (c == ',' && first != chars.size() && !point) {
            nf.thousands = true;
        } else if (c == '%') {
            percent = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < chars.size() &&
                   (chars[i + 1].c == '+' || chars[i + 1].c == '-')) {
            exponent = true;
            last = i + 1;
        }
    }
    if (first == chars.size()) {
        return nf; // no number in it: shown as General
    }
    nf.format = exponent ? 5 : percent ? 6 : 2;
    nf.decimals = std::min(nf.decimals, 10);
    for (size_t i = 0; i < first; i++) {
        if (chars[i].literal || std::strchr("$-+()/: ", chars[i].c) != nullptr) {
            nf.prefix += chars[i].c;
        }
    }
    for (size_t i = last + 1; i < chars.size(); i++) {
        if (chars[i].c == '%' && !chars[i].literal) {
            continue;
        }
        if (chars[i].literal || std::strchr("$-+()/: ", chars[i].c) != nullptr) {
            nf.suffix += chars[i].c;
        }
    }
    // Trailing padding after a number only aligns it.
    while (!nf.suffix.empty() && nf.suffix.back() == ' ') {
        nf.suffix.pop_back();
    }
    return nf;
}

// ---------------------------------------------------------------------------------------
// Styles

struct Font {
    bool bold = false;
    int color = -1; // 0xRRGGBB, or -1 for none
};

struct Fill {
    bool solid = false;
    int color = -1;
};

struct Xf {
    size_t font = 0;
    size_t fill = 0;
    size_t number_format = 0;
    int align = 0;
};

int rgb(ss::color_elem_t r, ss::color_elem_t g, ss::color_elem_t b) {
    return (r << 16) | (g << 8) | b;
}

// ---------------------------------------------------------------------------------------
// What the reading child hands the parent: values as they lie in memory (both run the same
// binary), strings, vectors and maps after their sizes. A record lists its fields once, in a
// template fields(self, stream) that both directions run (stream.fields writes or reads).

class Out {
public:
    explicit Out(FILE *file) : file_(file) {}
    // Writes what is still buffered: whether every byte was written.
    bool finish() {
        flush();
        return ok_;
    }
    template <typename... T> void fields(const T &...v) { (put(v), ...); }
    // A plain value as it is; anything else by its own save.
    template <typename T> void put(const T &v) {
        if constexpr (std::is_trivially_copyable<T>::value) {
            append(&v, sizeof v);
        } else {
            v.save(*this);
        }
    }
    void put(const std::string &s) {
        put(uint64_t{s.size()});
        append(s.data(), s.size());
    }
    template <typename A, typename B> void put(const std::pair<A, B> &p) {
        put(p.first);
        put(p.second);
    }
    template <typename T> void put(const std::vector<T> &v) {
        put(uint64_t{v.size()});
        if constexpr (std::is_trivially_copyable<T>::value) {
            append(v.data(), v.size() * sizeof(T));
        } else {
            for (const T &x : v) {
                put(x);
            }
        }
    }
    template <typename K, typename V> void put(const std::map<K, V> &m) {
        put(uint64_t{m.size()});
        for (const auto &kv : m) {
            put(kv.first);
            put(kv.second);
        }
    }

private:
    static constexpr size_t CHUNK = 1 << 20;
    void append(const void *p, size_t n) {
        if (n >= CHUNK) {
            flush();
            ok_ = ok_ && std::fwrite(p, 1, n, file_) == n;
            return;
        }
        buffer_.append(static_cast<const char *>(p), n);
        if (buffer_.size() >= CHUNK) {
            flush();
        }
    }
    void flush() {
        ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        buffer_.clear();
    }
    FILE *file_;
    std::string buffer_;
    bool ok_ = true;
};

// Reads what Out wrote; ok turns false (and stays) at anything that does not fit.
class In {
public:
    explicit In(std::string_view bytes) : bytes_(bytes) {}
    bool ok = true;
    template <typename... T> void fields(T &...v) { (get(&v), ...); }
    template <typename T> void get(T *v) {
        if constexpr (std::is_trivially_copyable<T>::value) {
            if (!take(sizeof *v)) {
                *v = T();
                return;
            }
            std::memcpy(static_cast<void *>(v), bytes_.data() + at_ - sizeof *v, sizeof *v);
        } else {
            v->load(*this);
        }
    }
    void get(std::string *s) {
        const uint64_t n = size(1);
        s->assign(take(n) ? bytes_.data() + at_ - n : "", ok ? n : 0);
    }
    template <typename A, typename B> void get(std::pair<A, B> *p) {
        get(&p->first);
        get(&p->second);
    }
    template <typename T> void get(std::vector<T> *v) {
        const uint64_t n = size(std::is_trivially_copyable<T>::value ? sizeof(T) : 1);
        v->assign(n, T());
        if constexpr (std::is_trivially_copyable<T>::value) {
            if (n > 0 && take(n * sizeof(T))) {
                std::memcpy(static_cast<void *>(v->data()), bytes_.data() + at_ - n * sizeof(T),
                            n * sizeof(T));
            }
        } else {
            for (T &x : *v) {
                get(&x);
            }
        }
    }
    template <typename K, typename V> void get(std::map<K, V> *m) {
        const uint64_t n = size(1);
        m->clear();
        for (uint64_t i = 0; i < n && ok; i++) {
            std::pair<K, V> kv;
            get(&kv.first);
            get(&kv.second);
            m->insert(std::move(kv));
        }
    }

    // What put(vector) wrote of items each bytes long, as the bytes where they lie.
    std::string_view view(size_t each) {
        const uint64_t n = size(each) * each;
        return take(n) ? bytes_.substr(at_ - n, n) : std::string_view();
    }

private:
    // A count of items at least each bytes long, none when they cannot all be there.
    uint64_t size(size_t each) {
        uint64_t n = 0;
        get(&n);
        if (n > (bytes_.size() - at_) / each) {
            ok = false;
            return 0;
        }
        return n;
    }
    bool take(uint64_t n) {
        if (!ok || n > bytes_.size() - at_) {
            ok = false;
            return false;
        }
        at_ += n;
        return true;
    }
    std::string_view bytes_;
    size_t at_ = 0;
};

// What one cell format means for a cell: its preferences and whether it holds dates.
struct CellStyle {
    CellPrefs prefs{};
    std::string pattern, thousands, prefix, suffix; // owned here; prefs point into them
    bool date = false;
    bool plain = true; // the default preferences: nothing to apply
};

class Styles : public oi::import_styles {
public:
    // The style of cell format index xf (computed once).
    const CellStyle &style(size_t xf) {
        auto found = resolved_.find(xf);
        if (found != resolved_.end()) {
            return *found->second;
        }
        auto style = std::make_unique<CellStyle>();
        style->prefs = *cell_prefs_default();
        if (xf < xfs_.size()) {
            const Xf &x = xfs_[xf];
            CellPrefs &p = style->prefs;
            if (x.font < fonts_.size()) {
                p.bold_text = fonts_[x.font].bold ? 1 : 0;
                if (fonts_[x.font].color >= 0) {
                    p.color_foreground = fonts_[x.font].color;
                }
            }
            if (x.fill < fills_.size() && fills_[x.fill].solid && fills_[x.fill].color >= 0) {
                p.color_background = fills_[x.fill].color;
            }
            p.align_horizontal = x.align;
            const NumberFormat nf = read_number_format(format_code(x.number_format));
            p.format = nf.format;
            p.num_decimal_places = nf.decimals;
            style->date = nf.date;
            style->pattern = nf.pattern;
            style->prefix = nf.prefix;
            style->suffix = nf.suffix;
            if (nf.thousands) {
                style->thousands = ",";
            }
        }
        CellPrefs &p = style->prefs;
        p.format_datetime = style->pattern.empty() ? nullptr : &style->pattern[0];
        p.num_thousands = style->thousands.empty() ? nullptr : &style->thousands[0];
        p.text_prefix = style->prefix.empty() ? nullptr : &style->prefix[0];
        p.text_suffix = style->suffix.empty() ? nullptr : &style->suffix[0];
        style->plain = cell_prefs_is_default(&p) != 0;
        const CellStyle &kept = *style;
        resolved_[xf] = std::move(style);
        return kept;
    }

    template <typename Self, typename Stream> static void fields(Self &self, Stream &s) {
        s.fields(self.fonts_, self.fills_, self.xfs_, self.any_id_, self.committed_formats_,
                 self.formats_by_id_);
    }
    void save(Out &out) const { fields(*this, out); }
    void load(In &in) {
        fields(*this, in);
        resolved_.clear();
    }
    size_t cell_format_count() const { return xfs_.size(); }

    // Sets whether each font is bold, in order, where the file says so more plainly than
    // liborcus reads it (it takes <b val="0"/> for bold).
    void set_bold(const std::vector<bool> &bold) {
        for (size_t i = 0; i < bold.size() && i < fonts_.size(); i++) {
            fonts_[i].bold = bold[i];
        }
    }

    // font
    void set_font_count(size_t) override {}
    void set_font_bold(bool b) override { font_.bold = b; }
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                  ss::color_elem_t) override {}
    void set_font_color(ss::color_elem_t, ss::color_elem_t r, ss::color_elem_t g,
                        ss::color_elem_t b) override {
        font_.color = rgb(r, g, b);
    }
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    size_t commit_font() override {
        fonts_.push_back(font_);
        font_ = Font();
        return fonts_.size() - 1;
    }
    // fill
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t fp) override {
        fill_.solid = fp == ss::fill_pattern_t::solid;
    }
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t r, ss::color_elem_t g,
                           ss::color_elem_t b) override {
        fill_.color = rgb(r, g, b);
    }
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t r, ss::color_elem_t g,
                           ss::color_elem_t b) override {
        if (fill_.color < 0) {
            fill_.color = rgb(r, g, b);
        }
    }
    size_t commit_fill() override {
        fills_.push_back(fill_);
        fill_ = Fill();
        return fills_.size() - 1;
    }
    // border
    void set_border_count(size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t, ss::color_elem_t) override {}
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return borders_++; }
    // protection
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return protections_++; }
    // number formats: XLSX names them by identifier, ODS by the order they come in
    void set_number_format_count(size_t) override {}
    void set_number_format_identifier(size_t id) override {
        format_id_ = id;
        has_id_ = true;
    }
    void set_number_format_code(std::string_view s) override { format_code_ = std::string(s); }
    size_t commit_number_format() override {
        const size_t index = committed_formats_.size();
        committed_formats_.push_back(format_code_);
        if (has_id_) {
            formats_by_id_[format_id_] = format_code_;
            any_id_ = true;
        }
        format_code_.clear();
        has_id_ = false;
        return index;
    }
    // cell formats
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t index) override { xf_.font = index; }
    void set_xf_fill(size_t index) override { xf_.fill = index; }
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    void set_xf_number_format(size_t index) override { xf_.number_format = index; }
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t align) override {
        switch (align) {
        case ss::hor_alignment_t::left:
            xf_.align = 1;
            break;
        case ss::hor_alignment_t::center:
            xf_.align = 2;
            break;
        case ss::hor_alignment_t::right:
            xf_.align = 3;
            break;
        default:
            xf_.align = 0;
            break;
        }
    }
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    size_t commit_cell_xf() override {
        xfs_.push_back(xf_);
        xf_ = Xf();
        return xfs_.size() - 1;
    }
    size_t commit_cell_style_xf() override {
        xf_ = Xf();
        return style_xfs_++;
    }
    size_t commit_dxf() override {
        xf_ = Xf();
        return dxfs_++;
    }
    // named cell styles
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return cell_styles_++; }

private:
    std::string format_code(size_t ref) const {
        if (any_id_) {
            auto found = formats_by_id_.find(ref);
            if (found != formats_by_id_.end()) {
                return found->second;
            }
        } else if (ref < committed_formats_.size()) {
            return committed_formats_[ref];
        }
        const char *builtin = builtin_format(ref);
        return builtin != nullptr ? builtin : "";
    }

    Font font_;
    Fill fill_;
    Xf xf_;
    std::vector<Font> fonts_;
    std::vector<Fill> fills_;
    std::vector<Xf> xfs_;
    size_t borders_ = 0, protections_ = 0, style_xfs_ = 0, dxfs_ = 0, cell_styles_ = 0;
    size_t format_id_ = 0;
    bool has_id_ = false;
    bool any_id_ = false;
    std::string format_code_;
    std::vector<std::string> committed_formats_;
    std::map<size_t, std::string> formats_by_id_;
    std::map<size_t, std::unique_ptr<CellStyle>> resolved_;
};

class SharedStrings : public oi::import_shared_strings {
public:
    const std::string *get(size_t index) const {
        return index < strings_.size() ? &strings_[index] : nullptr;
    }
    size_t size() const { return strings_.size(); }
    void save(Out &out) const { out.put(strings_); }
    void load(In &in) { in.get(&strings_); }

    void clear() {
        strings_ = std::vector<std::string>();
        index_.clear();
    }

    size_t append(std::string_view s) override { return push(s); }
    size_t add(std::string_view s) override {
        auto found = index_.find(s);
        if (found != index_.end()) {
            return found->second;
        }
        const size_t i = push(s);
        index_.emplace(strings_.back(), i);
        return i;
    }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { segments_ += s; }
    size_t commit_segments() override {
        const size_t i = append(segments_);
        segments_.clear();
        return i;
    }

private:
    size_t push(std::string_view s) {
        strings_.emplace_back(s);
        return strings_.size() - 1;
    }

    std::vector<std::string> strings_;
    std::map<std::string, size_t, std::less<>> index_;
    std::string segments_;
};

// ---------------------------------------------------------------------------------------
// Sheets

// A formula as the file gives it, kept until every cell of the book is in place.
struct PendingFormula {
    int row = 0;
    int col = 0;
    std::string text; // A1 text; empty for a cell that shares another's formula
    bool shared = false;
    size_t shared_index = 0;
    enum { RESULT_NONE, RESULT_NUMBER, RESULT_TEXT } result = RESULT_NONE;
    double number = 0;
    std::string string;

    template <typename Self, typename Stream> static void fields(Self &self, Stream &s) {
        s.fields(self.row, self.col, self.text, self.shared, self.shared_index, self.result,
                 self.number, self.string);
    }
    void save(Out &out) const { fields(*this, out); }
    void load(In &in) { fields(*this, in); }
};

struct Counts {
    int merged = 0;
    int conditional = 0;
    int names = 0;
    int arrays = 0;
    int64_t cells = 0;
    int64_t max_cells = 0;
    // While liborcus reads (deferred), a cell past the limit is noted in over rather than
    // thrown: a handler that throws can leave liborcus's parsing thread waiting for good.
    bool deferred = false;
    bool over = false;
};

// Runs read, a read by liborcus that records into the sheets counted by counts, and throws
// TooManyCells once it returns if a cell went past the limit meanwhile.
template <typename Read> void library_read(Counts &counts, Read read) {
    struct Defer {
        Counts &counts;
        explicit Defer(Counts &c) : counts(c) { counts.deferred = true; }
        ~Defer() { counts.deferred = false; }
    } defer(counts);
    read();
    if (counts.over) {
        throw TooManyCells();
    }
}

struct FormatRun {
    int row1, col1, row2, col2;
    size_t xf;
};

class ImportSheet;

class SheetView : public oi::import_sheet_view {
public:
    explicit SheetView(ImportSheet *owner) : owner_(owner) {}
    void set_sheet_active() override;
    void set_split_pane(double, double, const ss::address_t &, ss::sheet_pane_t) override {}
    void set_frozen_pane(ss::col_t visible_columns, ss::row_t visible_rows, const ss::address_t &,
                         ss::sheet_pane_t) override;
    void set_selected_range(ss::sheet_pane_t, ss::range_t) override {}

private:
    ImportSheet *owner_;
};

class SheetProperties : public oi::import_sheet_properties {
public:
    SheetProperties(std::map<int, int> *widths, Counts *counts)
        : widths_(widths), counts_(counts) {}

    void set_column_width(ss::col_t col, double width, orcus::length_unit_t unit) override {
        // Character widths as the writers count them (office_map).
        double inches = -1;
        switch (unit) {
        case orcus::length_unit_t::inch:
            inches = width;
            break;
        case orcus::length_unit_t::centimeter:
            inches = width / 2.54;
            break;
        case orcus::length_unit_t::millimeter:
            inches = width / 25.4;
            break;
        case orcus::length_unit_t::point:
            inches = width / 72;
            break;
        case orcus::length_unit_t::twip:
            inches = width / 1440;
            break;
        case orcus::length_unit_t::pixel:
            inches = width / 96;
            break;
        default:
            break;
        }
        const double chars =
            inches >= 0 ? office_inches_to_chars(inches) : office_chars_from_xlsx_width(width);
        if (col < 0 || col >= 16384 || !std::isfinite(chars)) {
            return;
        }
        // Under two characters is an unset width some writers still write out.
        if (chars < 2) {
            return;
        }
        auto &w = (*widths_)[col + 1];
        if (w >= 0) {
            w = std::max(1, std::min(100, static_cast<int>(std::lround(chars))));
        }
    }
    void set_column_hidden(ss::col_t col, bool hidden) override {
        if (hidden && col >= 0 && col < 16384) {
            (*widths_)[col + 1] = -1;
        }
    }
    void set_row_height(ss::row_t, double, orcus::length_unit_t) override {}
    void set_row_hidden(ss::row_t, bool) override {}
    void set_merge_cell_range(const ss::range_t &) override { counts_->merged++; }

private:
    std::map<int, int> *widths_;
    Counts *counts_;
};

class NamedExpressions : public oi::import_named_expression {
public:
    explicit NamedExpressions(Counts *counts) : counts_(counts) {}
    void set_base_position(const ss::src_address_t &) override {}
    void set_named_expression(std::string_view, std::string_view) override {}
    void set_named_range(std::string_view, std::string_view) override {}
    void commit() override { counts_->names++; }

private:
    Counts *counts_;
};

class ConditionalFormats : public oi::import_conditional_format {
public:
    explicit ConditionalFormats(Counts *counts) : counts_(counts) {}
    void set_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                   ss::color_elem_t) override {}
    void set_formula(std::string_view) override {}
    void set_condition_type(ss::condition_type_t) override {}
    void set_date(ss::condition_date_t) override {}
    void commit_condition() override {}
    void set_icon_name(std::string_view) override {}
    void set_databar_gradient(bool) override {}
    void set_databar_axis(ss::databar_axis_t) override {}
    void set_databar_color_positive(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                    ss::color_elem_t) override {}
    void set_databar_color_negative(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                    ss::color_elem_t) override {}
    void set_min_databar_length(double) override {}
    void set_max_databar_length(double) override {}
    void set_show_value(bool) override {}
    void set_iconset_reverse(bool) override {}
    void set_xf_id(size_t) override {}
    void set_operator(ss::condition_operator_t) override {}
    void set_type(ss::conditional_format_t) override {}
    void commit_entry() override {}
    void set_range(std::string_view) override {}
    void set_range(ss::row_t, ss::col_t, ss::row_t, ss::col_t) override {}
    void commit_format() override { counts_->conditional++; }

private:
    Counts *counts_;
};

class FormulaImport : public oi::import_formula {
public:
    explicit FormulaImport(std::vector<PendingFormula> *out) : out_(out) {}
    void set_position(ss::row_t row, ss::col_t col) override {
        cur_ = PendingFormula();
        cur_.row = row + 1;
        cur_.col = col + 1;
    }
    void set_formula(ss::formula_grammar_t, std::string_view formula) override {
        cur_.text = std::string(formula);
    }
    void set_shared_formula_index(size_t index) override {
        cur_.shared = true;
        cur_.shared_index = index;
    }
    void set_result_string(std::string_view value) override {
        cur_.result = PendingFormula::RESULT_TEXT;
        cur_.string = std::string(value);
    }
    void set_result_value(double value) override {
        if (std::isnan(value)) {
            return; // an empty cached value
        }
        cur_.result = PendingFormula::RESULT_NUMBER;
        cur_.number = value;
    }
    void set_result_bool(bool value) override { set_result_value(value ? 1 : 0); }
    void set_result_empty() override { cur_.result = PendingFormula::RESULT_NONE; }
    void commit() override { out_->push_back(std::move(cur_)); }

private:
    std::vector<PendingFormula> *out_;
    PendingFormula cur_;
};

// Array formulas have no counterpart: their cells keep the cached values.
class ArrayFormulaImport : public oi::import_array_formula {
public:
    ArrayFormulaImport(ImportSheet *owner, Counts *counts) : owner_(owner), counts_(counts) {}
    void set_range(const ss::range_t &) override {}
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_result_string(ss::row_t row, ss::col_t col, std::string_view value) override;
    void set_result_value(ss::row_t row, ss::col_t col, double value) override;
    void set_result_bool(ss::row_t row, ss::col_t col, bool value) override {
        set_result_value(row, col, value ? 1 : 0);
    }
    void set_result_empty(ss::row_t, ss::col_t) override {}
    void commit() override { counts_->arrays++; }

private:
    ImportSheet *owner_;
    Counts *counts_;
};

// Shortest text that reads back as exactly value.
std::string number_text(double value) {
    char buffer[40];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string date_text(double day);

class ImportSheet : public oi::import_sheet {
public:
    ImportSheet(Sheet *sheet, std::string name, const SharedStrings *strings, Counts *counts)
        : sheet_(sheet), name_(std::move(name)), fill_(sheet_fill_start(sheet)), strings_(strings),
          counts_(counts), view_(this), properties_(&widths_, counts), names_(counts),
          conditional_(counts), formula_(&formulas_), array_(this, counts) {}

    Sheet *sheet() const { return sheet_; }
    const std::string &name() const { return name_; }
    bool active = false;
    int frozen_rows = 0;
    int frozen_cols = 0;
    std::vector<PendingFormula> formulas_;
    std::vector<std::pair<std::pair<int, int>, size_t>> formats_;
    std::vector<FormatRun> format_runs_;
    std::map<int, int> widths_;

    // Cells are recorded as they arrive and stored into the sheet by finish_fill, in the
    // order they came; a sheet read in pieces on several threads records each piece apart.
    void store(ss::row_t row, ss::col_t col, std::string_view typed) {
        // An empty text (or a lone apostrophe) is an empty cell.
        if (typed.empty() || typed == "'") {
            return;
        }
        record(row, col, RAW_TYPED, 0, typed);
    }
    void store_text(ss::row_t row, ss::col_t col, std::string_view text) {
        if (!text.empty()) {
            record(row, col, RAW_TEXT, 0, text);
        }
    }
    // Room for count more cells, reserved before they come: the records then never move.
    void reserve(size_t count) { segments_.back().cells.reserve(count); }
    // Stores what was recorded since the last call into the sheet, and what the filler holds.
    void finish_fill();
    // Moves the cells, formulas and formats another reader of the same sheet recorded (a later
    // piece of its rows) behind this one's.
    void take_piece(ImportSheet &piece);
    // Of the strings (the table of a piece read apart) keeps only those its cells name, each
    // once, renumbering the cells to match: the strings kept, in their new order.
    std::vector<std::string> keep_named_strings(const SharedStrings &strings);
    // For a piece read as if its rows began the sheet: moves what it recorded down by rows
    // (dropping what then lies past the last row) and renumbers its strings by string_index.
    void place_piece(int64_t rows, const std::vector<size_t> &string_index);

    // What was read of the sheet (cells still to be stored), for a reader in another process.
    template <typename Self, typename Stream> static void fields(Self &self, Stream &s) {
        s.fields(self.active, self.frozen_rows, self.frozen_cols, self.formulas_, self.formats_,
                 self.format_runs_, self.widths_, self.segments_);
    }
    void save(Out &out) const { fields(*this, out); }
    void load(In &in) {
        fields(*this, in);
        segments_.emplace_back(); // where the cells recorded here go
        stored_segments_ = 0;
        stored_ = 0;
    }

    oi::import_sheet_view *get_sheet_view() override { return &view_; }
    oi::import_sheet_properties *get_sheet_properties() override { return &properties_; }
    oi::import_conditional_format *get_conditional_format() override { return &conditional_; }
    oi::import_named_expression *get_named_expression() override { return &names_; }
    oi::import_formula *get_formula() override { return &formula_; }
    oi::import_array_formula *get_array_formula() override { return &array_; }

    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override { store(row, col, s); }
    // Shared strings are looked up when the cells are stored: a piece read on its own thread
    // has no table of its own.
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override {
        record(row, col, RAW_SHARED, static_cast<double>(sindex), std::string_view());
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override {
        if (std::isfinite(value)) {
            record(row, col, RAW_NUMBER, value, std::string_view());
        }
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override {
        store(row, col, value ? "1" : "0");
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                       int minute, double second) override {
        double value = 0;
        const int whole = static_cast<int>(std::floor(second));
        if (date_to_day_number(day, month, year, hour, minute, std::min(59, std::max(0, whole)),
                               &value) != 0) {
            return;
        }
        store(row, col, date_text(value + (second - whole) / 86400));
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf_index) override {
        if (row >= 0 && col >= 0) {
            formats_.push_back({{row + 1, col + 1}, xf_index});
        }
    }
    void set_format(ss::row_t row_start, ss::col_t col_start, ss::row_t row_end, ss::col_t col_end,
                    size_t xf_index) override {
        if (row_start >= 0 && col_start >= 0 && row_end >= row_start && col_end >= col_start) {
            format_runs_.push_back(
                {row_start + 1, col_start + 1, row_end + 1, col_end + 1, xf_index});
        }
    }
    // Copies the cells of row (1-based) into the count - 1 rows below it, formulas as their
    // texts (R1C1 text reads the same in every row), each counted against the limit.
    void repeat_row(int row, int64_t count) {
        finish_fill();
        struct Source {
            int col;
            std::string typed;
            CellPrefs prefs;
        };
        std::vector<Source> sources;
        sheet_scan(
            sheet_, row, 1, 1, 0,
            [](Sheet *, Cell *cell, int, int col, void *ud) {
                CellTextBuffer buffer;
                if (const char *text = cell_text(cell, &buffer)) {
                    std::string typed = cell->type == CELL_TYPE_TEXT ? "'" : "";
                    static_cast<std::vector<Source> *>(ud)->push_back(
                        {col, typed + text, *cell_prefs(cell)});
                }
                return 0;
            },
            &sources);
        std::vector<PendingFormula> copies;
        for (int64_t r = 1; r < count && row + r <= 1048576; r++) {
            for (const Source &src : sources) {
                store(static_cast<ss::row_t>(row + r - 1), src.col - 1, src.typed);
            }
            for (const PendingFormula &f : formulas_) {
                if (f.row == row) {
                    copies.push_back(f);
                    copies.back().row = static_cast<int>(row + r);
                }
            }
        }
        finish_fill();
        for (int64_t r = 1; r < count && row + r <= 1048576; r++) {
            for (const Source &src : sources) {
                Cell *cell = sheet_get_cell(sheet_, static_cast<int>(row + r), src.col);
                if (cell != nullptr) {
                    cell_prefs_set(cell, &src.prefs);
                }
            }
        }
        formulas_.insert(formulas_.end(), copies.begin(), copies.end());
    }

    // Repeated rows: the cell's text again in each of the range_size rows below (once the
    // cells before it are stored).
    void fill_down_cells(ss::row_t src_row, ss::col_t src_col, ss::row_t range_size) override {
        if (src_row >= 0 && src_col >= 0 && range_size > 0) {
            record(src_row, src_col, RAW_FILL_DOWN, static_cast<double>(range_size),
                   std::string_view());
            counts_->cells--; // the copies are counted as they are made
        }
    }
    ss::range_size_t get_sheet_size() const override {
        ss::range_size_t size;
        size.rows = 1048576;
        size.columns = 16384;
        return size;
    }

private:
    enum RawKind : uint8_t { RAW_TYPED, RAW_TEXT, RAW_SHARED, RAW_NUMBER, RAW_FILL_DOWN };
    // One recorded cell at its 0-based position: typed text or a text (at offset in the
    // segment's texts, after its length as four bytes), a shared string (its index in
    // value), a number, or a fill down (the row count in value).
    struct RawCell {
        int32_t row;
        uint16_t col;
        RawKind kind;
        union {
            double value;
            uint64_t offset;
        };
    };
    // Cells recorded one after the other; a piece read apart joins as a segment of its own.
    struct Segment {
        std::vector<RawCell> cells;
        std::string texts;
        // A segment a child recorded is read where the child's bytes lie (which outlive it).
        std::string_view child_cells, child_texts;

        size_t count() const {
            return child_cells.empty() ? cells.size() : child_cells.size() / sizeof(RawCell);
        }
        RawCell at(size_t i) const {
            if (child_cells.empty()) {
                return cells[i];
            }
            RawCell raw;
            std::memcpy(static_cast<void *>(&raw), child_cells.data() + i * sizeof raw, sizeof raw);
            return raw;
        }
        std::string_view text_bytes() const {
            return child_cells.empty() ? std::string_view(texts) : child_texts;
        }
        void save(Out &out) const {
            out.put(cells);
            out.put(texts);
        }
        void load(In &in) {
            child_cells = in.view(sizeof(RawCell));
            child_texts = in.view(1);
        }
    };

    void record(ss::row_t row, ss::col_t col, RawKind kind, double value, std::string_view text) {
        if (row < 0 || col < 0 || col >= 65536) {
            return;
        }
        if (++counts_->cells > counts_->max_cells) {
            if (!counts_->deferred) {
                throw TooManyCells();
            }
            counts_->over = true;
            return;
        }
        Segment &seg = segments_.back();
        RawCell raw;
        raw.row = row;
        raw.col = static_cast<uint16_t>(col);
        raw.kind = kind;
        if (kind == RAW_TYPED || kind == RAW_TEXT) {
            raw.offset = seg.texts.size();
            const uint32_t length = static_cast<uint32_t>(text.size());
            seg.texts.append(reinterpret_cast<const char *>(&length), sizeof length);
            seg.texts.append(text.data(), text.size());
        } else {
            raw.value = value;
        }
        seg.cells.push_back(raw);
    }
    // The text of a typed or text record.
    static std::string_view raw_text(const Segment &seg, const RawCell &raw) {
        const std::string_view texts = seg.text_bytes();
        uint32_t length = 0;
        if (raw.offset > texts.size() || texts.size() - raw.offset < sizeof length) {
            return std::string_view();
        }
        std::memcpy(&length, texts.data() + raw.offset, sizeof length);
        return texts.substr(raw.offset + sizeof length, length);
    }
    void fill_down(const RawCell &raw);

    Sheet *sheet_;
    std::string name_;
    SheetFill fill_;
    const SharedStrings *strings_;
    Counts *counts_;
    std::vector<Segment> segments_ = std::vector<Segment>(1);
    size_t stored_segments_ = 0; // segments before this one are in the sheet (and released)
    size_t stored_ = 0;          // and the cells before this of that one
    std::string scratch_;
    SheetView view_;
    SheetProperties properties_;
    NamedExpressions names_;
    ConditionalFormats conditional_;
    FormulaImport formula_;
    ArrayFormulaImport array_;
};

void ImportSheet::finish_fill() {
    char number[40];
    for (; stored_segments_ < segments_.size(); stored_segments_++, stored_ = 0) {
        Segment &seg = segments_[stored_segments_];
        for (const size_t count = seg.count(); stored_ < count; stored_++) {
            const RawCell raw = seg.at(stored_);
            const int row = raw.row + 1;
            const int col = raw.col + 1;
            switch (raw.kind) {
            case RAW_TYPED: {
                const std::string_view text = raw_text(seg, raw);
                sheet_fill_cell(&fill_, row, col, text.data(), text.size());
                break;
            }
            case RAW_TEXT:
                scratch_.assign(1, '\'');
                scratch_ += raw_text(seg, raw);
                sheet_fill_cell(&fill_, row, col, scratch_.data(), scratch_.size());
                break;
            case RAW_SHARED: {
                const std::string *s = strings_->get(static_cast<size_t>(raw.value));
                if (s != nullptr && !s->empty()) {
                    scratch_.assign(1, '\'');
                    scratch_ += *s;
                    sheet_fill_cell(&fill_, row, col, scratch_.data(), scratch_.size());
                }
                break;
            }
            case RAW_NUMBER: {
                // Its shortest text, which the cell then keeps no copy of: taken as a text
                // (never read back) and then made the number.
                number[0] = '\'';
                const std::to_chars_result r =
                    std::to_chars(number + 1, number + sizeof number, raw.value);
                const size_t length = static_cast<size_t>(r.ptr - number);
                Cell *cell = sheet_fill_cell(&fill_, row, col, number, length);
                if (cell != nullptr &&
                    cell_text_set_number(cell, number + 1, length - 1, raw.value) != 0) {
                    throw std::bad_alloc();
                }
                break;
            }
            case RAW_FILL_DOWN:
                fill_down(raw);
                break;
            }
        }
        if (stored_segments_ + 1 < segments_.size()) {
            seg = Segment(); // its cells are in the sheet
        }
    }
    // Recording goes on in the last segment.
    stored_segments_ = segments_.size() - 1;
    stored_ = segments_.back().count();
    sheet_fill_finish(&fill_);
}

void ImportSheet::fill_down(const RawCell &raw) {
    sheet_fill_finish(&fill_);
    const Cell *source = sheet_get_cell(sheet_, raw.row + 1, raw.col + 1);
    CellTextBuffer buffer;
    const char *text = cell_text(source, &buffer);
    if (text == nullptr) {
        return;
    }
    std::string typed = source->type == CELL_TYPE_TEXT ? "'" : "";
    typed += text;
    const int64_t count = static_cast<int64_t>(raw.value);
    for (int64_t r = 1; r <= count && raw.row + r < 1048576; r++) {
        if (++counts_->cells > counts_->max_cells) {
            throw TooManyCells();
        }
        sheet_fill_cell(&fill_, static_cast<int>(raw.row + r + 1), raw.col + 1, typed.data(),
                        typed.size());
    }
}

void ImportSheet::take_piece(ImportSheet &piece) {
    for (Segment &seg : piece.segments_) {
        segments_.push_back(std::move(seg));
    }
    piece.segments_.assign(1, Segment());
    segments_.emplace_back(); // where later cells are recorded
    for (PendingFormula &f : piece.formulas_) {
        formulas_.push_back(std::move(f));
    }
    formats_.insert(formats_.end(), piece.formats_.begin(), piece.formats_.end());
    format_runs_.insert(format_runs_.end(), piece.format_runs_.begin(), piece.format_runs_.end());
}

std::vector<std::string> ImportSheet::keep_named_strings(const SharedStrings &strings) {
    std::vector<std::string> kept;
    std::unordered_map<std::string_view, size_t> index;
    for (Segment &seg : segments_) {
        for (RawCell &raw : seg.cells) {
            if (raw.kind != RAW_SHARED) {
                continue;
            }
            const std::string *s = strings.get(static_cast<size_t>(raw.value));
            const std::string_view text = s != nullptr ? std::string_view(*s) : std::string_view();
            auto found = index.emplace(text, kept.size());
            if (found.second) {
                kept.emplace_back(text);
            }
            raw.value = static_cast<double>(found.first->second);
        }
    }
    return kept;
}

void ImportSheet::place_piece(int64_t rows, const std::vector<size_t> &string_index) {
    constexpr int64_t LAST_ROW = 1048576;
    for (Segment &seg : segments_) {
        size_t kept = 0;
        for (RawCell raw : seg.cells) {
            const int64_t row = raw.row + rows;
            if (row >= LAST_ROW) {
                continue;
            }
            if (raw.kind == RAW_SHARED) {
                const size_t index = static_cast<size_t>(raw.value);
                if (index >= string_index.size()) {
                    continue;
                }
                raw.value = static_cast<double>(string_index[index]);
            }
            raw.row = static_cast<int32_t>(row);
            seg.cells[kept++] = raw;
        }
        seg.cells.resize(kept);
    }
    auto down = [rows](int row) { return std::min<int64_t>(row + rows, LAST_ROW + 1); };
    formulas_.erase(std::remove_if(formulas_.begin(), formulas_.end(),
                                   [&](PendingFormula &f) {
                                       f.row = static_cast<int>(down(f.row));
                                       return f.row > LAST_ROW;
                                   }),
                    formulas_.end());
    formats_.erase(std::remove_if(formats_.begin(), formats_.end(),
                                  [&](std::pair<std::pair<int, int>, size_t> &f) {
                                      f.first.first = static_cast<int>(down(f.first.first));
                                      return f.first.first > LAST_ROW;
                                  }),
                   formats_.end());
    format_runs_.erase(std::remove_if(format_runs_.begin(), format_runs_.end(),
                                      [&](FormatRun &f) {
                                          f.row1 = static_cast<int>(down(f.row1));
                                          f.row2 = static_cast<int>(
                                              std::min<int64_t>(down(f.row2), LAST_ROW));
                                          return f.row1 > LAST_ROW;
                                      }),
                       format_runs_.end());
}

void SheetView::set_sheet_active() {
    owner_->active = true;
}

void SheetView::set_frozen_pane(ss::col_t visible_columns, ss::row_t visible_rows,
                                const ss::address_t &, ss::sheet_pane_t) {
    owner_->frozen_cols = std::max(0, std::min<int>(visible_columns, 16384));
    owner_->frozen_rows = std::max(0, std::min<int>(visible_rows, 1048576));
}

void ArrayFormulaImport::set_result_string(ss::row_t row, ss::col_t col, std::string_view value) {
    owner_->store_text(row, col, value);
}

void ArrayFormulaImport::set_result_value(ss::row_t row, ss::col_t col, double value) {
    owner_->set_value(row, col, value);
}

class GlobalSettings : public oi::import_global_settings {
public:
    SerialDateSystem system = SERIAL_DATE_1900;
    void set_origin_date(int year, int, int) override {
        system = year == 1904 ? SERIAL_DATE_1904 : SERIAL_DATE_1900;
    }
    void set_default_formula_grammar(ss::formula_grammar_t g) override { grammar_ = g; }
    ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
    void set_character_set(orcus::character_set_t) override {}

private:
    ss::formula_grammar_t grammar_ = ss::formula_grammar_t::unknown;
};

// Turns the A1 addresses the files use for ranges (shared formulas, merged cells, panes)
// into positions: "B3", "$B$3", "Sheet1!B3" or ".B3"; a range is two of them around ":".
class ReferenceResolver : public oi::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view address) override {
        ss::src_address_t a{};
        size_t i = address.find_last_of("!.");
        i = i == std::string_view::npos ? 0 : i + 1;
        int col = 0;
        int row = 0;
        if (i < address.size() && address[i] == '$') {
            i++;
        }
        // Plain ASCII tests: this runs for every cell.
        for (; i < address.size() && ((address[i] >= 'A' && address[i] <= 'Z') ||
                                      (address[i] >= 'a' && address[i] <= 'z'));
             i++) {
            col = col * 26 + ((address[i] & ~0x20) - 'A' + 1);
            if (col > 16384) {
                throw std::invalid_argument("column beyond the sheet");
            }
        }
        if (i < address.size() && address[i] == '$') {
            i++;
        }
        for (; i < address.size() && address[i] >= '0' && address[i] <= '9'; i++) {
            row = row * 10 + (address[i] - '0');
            if (row > 1048576) {
                throw std::invalid_argument("row beyond the sheet");
            }
        }
        if (i != address.size() || col == 0 || row == 0) {
            throw std::invalid_argument("not a cell address");
        }
        a.row = row - 1;
        a.column = col - 1;
        return a;
    }
    ss::src_range_t resolve_range(std::string_view range) override {
        ss::src_range_t r{};
        const size_t colon = range.find(':');
        r.first = resolve_address(range.substr(0, colon));
        r.last =
            colon == std::string_view::npos ? r.first : resolve_address(range.substr(colon + 1));
        return r;
    }
};

class Factory : public oi::import_factory {
public:
    Factory(Book *book, int64_t max_cells) : book_(book), names_(&counts) {
        counts.max_cells = max_cells;
    }

    Counts counts;
    GlobalSettings settings;
    Styles styles;
    std::vector<std::unique_ptr<ImportSheet>> sheets;

    // What was read, for a reader in another process (whose own factory loads it).
    void save(Out &out) const {
        out.put(counts);
        out.put(settings.system);
        styles.save(out);
        strings_.save(out);
        out.put(uint64_t{sheets.size()});
        for (const auto &s : sheets) {
            out.put(s->name());
            s->save(out);
        }
    }
    void load(In &in) {
        in.get(&counts);
        in.get(&settings.system);
        styles.load(in);
        strings_.load(in);
        uint64_t count = 0;
        in.get(&count);
        for (uint64_t i = 0; i < count && in.ok; i++) {
            std::string name;
            in.get(&name);
            static_cast<ImportSheet *>(append_sheet(0, name))->load(in);
        }
    }

    SharedStrings &strings() { return strings_; }

    oi::import_global_settings *get_global_settings() override { return &settings; }
    oi::import_shared_strings *get_shared_strings() override { return &strings_; }
    oi::import_named_expression *get_named_expression() override { return &names_; }
    oi::import_styles *get_styles() override { return &styles; }
    oi::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override {
        return &resolver_;
    }

    oi::import_sheet *append_sheet(ss::sheet_t, std::string_view name) override {
        // A name already taken (or none) gets a number, so no sheet replaces another.
        std::string unique(name);
        if (unique.empty()) {
            unique = "Sheet " + std::to_string(sheets.size() + 1);
        }
        for (int n = 2; book_get_sheet(book_, unique.c_str()) != nullptr; n++) {
            unique = std::string(name) + " (" + std::to_string(n) + ")";
        }
        SheetPtr sheet(sheet_new());
        if (sheet == nullptr || book_add_sheet(book_, sheet.get(), unique.c_str()) != 0) {
            throw std::bad_alloc();
        }
        sheets.push_back(
            std::make_unique<ImportSheet>(sheet.release(), unique, &strings_, &counts));
        return sheets.back().get();
    }
    oi::import_sheet *get_sheet(std::string_view name) override {
        for (auto &s : sheets) {
            if (s->name() == name) {
                return s.get();
            }
        }
        return nullptr;
    }
    oi::import_sheet *get_sheet(ss::sheet_t index) override {
        return index >= 0 && static_cast<size_t>(index) < sheets.size()
                   ? sheets[static_cast<size_t>(index)].get()
                   : nullptr;
    }
    void finalize() override {}

private:
    Book *book_;
    SharedStrings strings_;
    NamedExpressions names_;
    ReferenceResolver resolver_;
};

// ---------------------------------------------------------------------------------------
// After the read

// The text a date cell keeps for its day number: y-m-d, with the time when there is one.
std::string date_text(double day) {
    int d = 0, m = 0, y = 0, hh = 0, mm = 0, sec = 0;
    if (date_from_day_number(day, &d, &m, &y, &hh, &mm, &sec) != 0) {
        return number_text(day);
    }
    char text[64];
    if (day < 1) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", hh, mm, sec);
    } else if (hh == 0 && mm == 0 && sec == 0) {
        std::snprintf(text, sizeof text, "%d-%d-%d", y, m, d);
    } else {
        std::snprintf(text, sizeof text, "%d-%d-%d %d:%02d:%02d", y, m, d, hh, mm, sec);
    }
    return text;
}

// Applies the cell formats, turning numbers under date formats into date cells.
void apply_formats(ImportSheet &s, Styles &styles, SerialDateSystem system) {
    struct RunVisit {
        const CellStyle *style;
    };
    for (const FormatRun &run : s.format_runs_) {
        const CellStyle &style = styles.style(run.xf);
        if (style.plain) {
            continue;
        }
        // Only cells that exist take a run's format: whole columns stay cheap.
        RunVisit visit{&style};
        sheet_scan(
            s.sheet(), run.row1, run.col1, run.row2 - run.row1 + 1, run.col2 - run.col1 + 1,
            [](Sheet *, Cell *cell, int, int, void *ud) {
                cell_prefs_set(cell, &static_cast<RunVisit *>(ud)->style->prefs);
                return 0;
            },
            &visit);
    }
    for (const auto &f : s.formats_) {
        const CellStyle &style = styles.style(f.second);
        if (style.plain) {
            continue;
        }
        Cell *cell = sheet_get_cell(s.sheet(), f.first.first, f.first.second);
        if (cell == nullptr) {
            continue; // a formatted empty cell: nothing to show
        }
        cell_prefs_set(cell, &style.prefs);
        if (style.date && cell->type == CELL_TYPE_NUMBER) {
            const double day = serial_date_to_day(cell->value, system);
            const std::string text = date_text(day);
            if (day >= 0 && cell_text_set(cell, text.data(), text.size()) == 0) {
                cell->value = day;
                cell->type = CELL_TYPE_DATETIME;
            }
        }
    }
}

// The cell formats of a sheet by position, for the formulas' cells.
std::map<std::pair<int, int>, size_t> formats_by_cell(const ImportSheet &s) {
    std::map<std::pair<int, int>, size_t> xf_at;
    for (const auto &f : s.formats_) {
        xf_at[f.first] = f.second;
    }
    return xf_at;
}

// Whether text calls a function whose value changes without its cells changing.
bool volatile_formula(const std::string &text) {
    for (const char *name : {"now(", "today(", "rand("}) {
        if (text.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool same_value(double a, double b) {
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// Puts the cached value of f into its cell: a text, or a number (a date cell when date).
void store_cached(Sheet *sheet, const PendingFormula &f, bool date, SerialDateSystem system) {
    if (f.result == PendingFormula::RESULT_TEXT) {
        // An empty text result leaves the cell empty.
        sheet_set_cell_text(sheet, f.row, f.col, f.string.empty() ? nullptr : f.string.c_str());
        return;
    }
    const double v = f.result == PendingFormula::RESULT_NUMBER ? f.number : 0;
    if (date && v >= 0) {
        sheet_set_cell(sheet, f.row, f.col, date_text(serial_date_to_day(v, system)).c_str());
        return;
    }
    sheet_set_cell(sheet, f.row, f.col, number_text(v).c_str());
}

// Before the formats: every formula's cell gets the cached value, so that any formula reads
// what the file says its cells hold.
void store_cached_values(Factory &factory) {
    for (auto &s : factory.sheets) {
        for (const PendingFormula &f : s->formulas_) {
            store_cached(s->sheet(), f, false, factory.settings.system);
        }
    }
}

// TRUE() and FALSE(), as some programs store plain booleans.
bool boolean_constant(const std::string &text) {
    std::string t;
    for (char c : text) {
        if (c != '=' && c != ' ') {
            t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return t == "TRUE()" || t == "FALSE()" || t == "OF:TRUE()" || t == "OF:FALSE()";
}

// After the formats: each translation replaces its cached value when it gives that value
// again (or both fail, or its value moves by itself); otherwise the cached value stays.
void apply_formulas(Factory &factory, FormulaA1Dialect dialect, int *kept, int *total) {
    for (auto &s : factory.sheets) {
        const std::map<std::pair<int, int>, size_t> xf_at = formats_by_cell(*s);
        // A shared formula reads the same in R1C1 in every cell that shares it.
        std::map<size_t, FormulaA1Result> shared;
        for (const PendingFormula &f : s->formulas_) {
            if (boolean_constant(f.text)) {
                // A boolean the file writes as a formula is a plain 1 or 0.
                const bool truth = f.text.find_first_of("Tt") != std::string::npos;
                sheet_set_cell(s->sheet(), f.row, f.col, truth ? "1" : "0");
                continue;
            }
            ++*total;
            FormulaA1Result translated;
            if (!f.text.empty()) {
                translated = formula_from_a1(f.text.c_str(), dialect, f.row, f.col);
                if (f.shared) {
                    shared[f.shared_index] = translated;
                }
            } else if (f.shared && shared.count(f.shared_index) != 0) {
                translated = shared[f.shared_index];
            } else {
                translated.status = FORMULA_A1_SYNTAX;
            }
            Cell *cell = sheet_get_cell(s->sheet(), f.row, f.col);
            if (translated.status != FORMULA_A1_OK || cell == nullptr) {
                continue;
            }
            const int old_type = cell->type;
            const double old_value = cell->value;
            auto xf = xf_at.find({f.row, f.col});
            const bool date = xf != xf_at.end() && factory.styles.style(xf->second).date;
            Cell *formula = sheet_set_cell(s->sheet(), f.row, f.col, translated.text.c_str());
            if (formula == nullptr) {
                continue;
            }
            bool keep = false;
            if (f.result == PendingFormula::RESULT_NONE) {
                keep = true; // nothing cached to compare with: the translation stands
            } else if (formula->type == CELL_TYPE_FORMULA_ERROR) {
                // Both fail: an error value in the file is its error text.
                keep = f.result == PendingFormula::RESULT_TEXT && !f.string.empty() &&
                       f.string[0] == '#';
            } else if (old_type != CELL_TYPE_TEXT) {
                keep = volatile_formula(translated.text) || same_value(formula->value, old_value);
                if (keep) {
                    formula->value = old_value;
                }
            }
            if (keep) {
                ++*kept;
            } else if (f.result != PendingFormula::RESULT_NONE) {
                store_cached(s->sheet(), f, date, factory.settings.system);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// What liborcus leaves out of an ODS file

// The ODS reader of liborcus drops percentage, currency and time values, the text results of
// formulas, and the number formats of cells. A second walk over content.xml with its XML
// parser picks them up.
struct OdsCell {
    int sheet = 0;
    int row = 0;
    int col = 0;
    std::string style;      // table:style-name
    std::string value_type; // office:value-type
    double value = 0;       // office:value, or a time's fraction of a day
    std::string string_value;
    bool formula = false;

    template <typename Self, typename Stream> static void fields(Self &self, Stream &s) {
        s.fields(self.sheet, self.row, self.col, self.style, self.value_type, self.value,
                 self.string_value, self.formula);
    }
    void save(Out &out) const { fields(*this, out); }
    void load(In &in) { fields(*this, in); }
};

// "PT12H30M05S" as a fraction of a day; -1 when it is not such a duration.
double ods_duration(std::string_view text) {
    if (text.size() < 2 || text[0] != 'P') {
        return -1;
    }
    double days = 0;
    double part = 0;
    bool time = false;
    std::string number;
    for (size_t i = 1; i < text.size(); i++) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            number += c;
            continue;
        }
        part = number.empty() ? 0 : std::strtod(number.c_str(), nullptr);
        number.clear();
        if (c == 'T') {
            time = true;
        } else if (c == 'D') {
            days += part;
        } else if (c == 'H' && time) {
            days += part / 24;
        } else if (c == 'M' && time) {
            days += part / 1440;
        } else if (c == 'S' && time) {
            days += part / 86400;
        } else {
            return -1;
        }
    }
    return days;
}

// What the handlers given to liborcus's XML parser share: the attributes of the element
// being started (named with their namespace prefix when prefixed is set), read by name. The
// names and values are views into the parsed text, or into copies of the values the parser
// decoded on a buffer of its own; both last until clear_attributes.
class AttributeHandler {
public:
    explicit AttributeHandler(bool prefixed) : prefixed_(prefixed) {}

    void doctype(const orcus::sax::doctype_declaration &) {}
    void start_declaration(std::string_view) {}
    void end_declaration(std::string_view) {}
    void attribute(std::string_view, std::string_view) {}
    void attribute(const orcus::sax::parser_attribute &a) {
        std::string_view value = a.value;
        if (a.transient) {
            decoded_.emplace_back(a.value);
            value = decoded_.back();
        }
        attrs_.push_back({prefixed_ ? a.ns : std::string_view(), a.name, value});
    }

protected:
    // The value of the attribute name ("prefix:name" when prefixed), empty when absent.
    std::string_view attr(std::string_view name) const {
        std::string_view ns;
        if (prefixed_) {
            const size_t colon = name.find(':');
            if (colon != std::string_view::npos) {
                ns = name.substr(0, colon);
                name = name.substr(colon + 1);
            }
        }
        for (const Attribute &a : attrs_) {
            if (a.name == name && a.ns == ns) {
                return a.value;
            }
        }
        return std::string_view();
    }
    int64_t number_attr(std::string_view name) const {
        const std::string v(attr(name));
        return v.empty() ? 0 : std::strtoll(v.c_str(), nullptr, 10);
    }
    void clear_attributes() {
        attrs_.clear();
        decoded_.clear();
    }

private:
    struct Attribute {
        std::string_view ns, name, value;
    };
    std::vector<Attribute> attrs_;
    std::deque<std::string> decoded_; // never moves what it holds
    bool prefixed_;
};

// The text must be followed by a zero byte: liborcus's parser may look one byte past the end
// of a damaged text.
template <typename Handler> void parse_text(std::string_view text, Handler *handler) {
    orcus::sax_parser<Handler> parser(text.data(), text.size(), *handler);
    parser.parse();
}

// Parses the archive entry name with handler; nothing when there is no such entry.
template <typename Handler>
void parse_part(const orcus::zip_archive &archive, const std::string &name, Handler *handler) {
    std::vector<unsigned char> content;
    if (!archive.read_file_entry(name, content)) {
        return;
    }
    size_t size = content.size();
    if (size > 0 && content[size - 1] == 0) {
        size--; // orcus ends the bytes with a zero of its own
    } else {
        content.push_back(0);
    }
    parse_text(std::string_view(reinterpret_cast<const char *>(content.data()), size), handler);
}

class OdsContent : public AttributeHandler {
public:
    explicit OdsContent(Counts *counts) : AttributeHandler(true), counts_(counts) {}

    std::vector<OdsCell> cells;
    std::map<std::string, std::string> cell_format; // cell style -> A1 number format code
    // What a book cannot hold, as content.xml names it.
    int comments = 0;
    int merged = 0;
    int conditional = 0;
    int names = 0;
    // Rows written once for several (sheet, 1-based row, count): liborcus keeps only the first.
    std::vector<std::pair<std::pair<int, int>, int64_t>> repeated_rows;
    // Hidden columns (sheet, 1-based column, count), which liborcus does not report.
    std::vector<std::pair<std::pair<int, int>, int>> hidden_columns;

    void characters(std::string_view, bool) {}

    void start_element(const orcus::sax::parser_element &e) {
        if (!wanted_prefix(e.ns)) {
            clear_attributes(); // text: and the like hold nothing looked for
            return;
        }
        const std::string &name = full_name(e);
        if (name == "table:table") {
            tables_++;
            sheet_ = piece_sheet_ >= 0 ? piece_sheet_ + 1 : sheet_ + 1;
            row_ = piece_sheet_ >= 0 ? piece_row_ : 0;
            column_ = 0;
        } else if (name == "table:table-row") {
            col_ = 0;
            row_repeat_ = std::max<int64_t>(1, number_attr("table:number-rows-repeated"));
            row_has_value_ = false;
        } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
            cell(name == "table:table-cell");
        } else if (name == "office:annotation") {
            comments++;
        } else if (name == "calcext:conditional-format") {
            conditional++;
        } else if (name == "table:named-range" || name == "table:named-expression") {
            names++;
        } else if (name == "style:style") {
            if (attr("style:family") == "table-cell" && !attr("style:data-style-name").empty()) {
                style_links_[std::string(attr("style:name"))] = attr("style:data-style-name");
            }
        } else if (name == "table:table-column") {
            column(attr("table:visibility"));
        } else if (number_style(name)) {
            style_name_ = attr("style:name");
            code_.clear();
            percent_ = name == "number:percentage-style";
        } else if (!style_name_.empty()) {
            number_part(name);
        }
        clear_attributes();
    }

    void end_element(const orcus::sax::parser_element &e) {
        if (e.ns != "table" && e.ns != "number") {
            return;
        }
        const std::string &name = full_name(e);
        if (name == "table:table-row") {
            if (row_repeat_ > 1 && row_has_value_ && row_ < 1048576) {
                repeated_rows.push_back({{sheet_ - 1, static_cast<int>(row_) + 1}, row_repeat_});
            }
            row_ += row_repeat_;
        } else if (number_style(name)) {
            codes_[style_name_] = code_ + (percent_ ? "%" : "");
            style_name_.clear();
        } else if (name == "number:text" && !style_name_.empty()) {
            in_text_ = false;
        }
    }

    // Whether cells of style have a number format other than General (the styles come
    // before the cells, so the answer is final once the cells are read).
    bool formats_cells(std::string_view style) {
        auto known = formats_cells_.find(style);
        if (known != formats_cells_.end()) {
            return known->second;
        }
        bool formats = false;
        auto link = style_links_.find(std::string(style));
        if (link != style_links_.end()) {
            auto code = codes_.find(link->second);
            formats = code != codes_.end() && (read_number_format(code->second).format != 0);
        }
        formats_cells_.emplace(style, formats);
        return formats;
    }

    // Reads a piece of a table's rows on its own: the table it holds is the sheet-th (0-based)
    // of the workbook, and its rows begin at row (0-based).
    void start_piece(int sheet, int64_t row) {
        piece_sheet_ = sheet;
        piece_row_ = row;
    }
    // The tables read, and for a piece the rows its table held.
    int tables() const { return tables_; }
    int64_t piece_rows() const { return row_ - piece_row_; }

    // Joins the cell styles to the number styles once both are read.
    void link() {
        for (const auto &l : style_links_) {
            auto code = codes_.find(l.second);
            if (code != codes_.end()) {
                cell_format[l.first] = code->second;
            }
        }
    }

private:
    static bool wanted_prefix(std::string_view ns) {
        return ns == "table" || ns == "office" || ns == "calcext" || ns == "style" ||
               ns == "number";
    }

    // The element's name with its prefix, in a buffer kept for every element.
    const std::string &full_name(const orcus::sax::parser_element &e) {
        name_.assign(e.ns.data(), e.ns.size());
        name_ += ':';
        name_.append(e.name.data(), e.name.size());
        return name_;
    }

    static bool number_style(const std::string &name) {
        return name == "number:number-style" || name == "number:percentage-style" ||
               name == "number:currency-style" || name == "number:date-style" ||
               name == "number:time-style" || name == "number:text-style";
    }

    // A column description, repeated for as many columns as it says.
    void column(std::string_view visibility) {
        const int64_t repeat = std::max<int64_t>(1, number_attr("table:number-columns-repeated"));
        if ((visibility == "collapse" || visibility == "filter") && column_ < 16384) {
            hidden_columns.push_back(
                {{sheet_ - 1, static_cast<int>(column_) + 1},
                 static_cast<int>(std::min<int64_t>(repeat, 16384 - column_))});
        }
        column_ += repeat;
    }

    void cell(bool real) {
        const int64_t repeat = std::max<int64_t>(1, number_attr("table:number-columns-repeated"));
        if (real && (number_attr("table:number-columns-spanned") > 1 ||
                     number_attr("table:number-rows-spanned") > 1)) {
            merged += static_cast<int>(std::min<int64_t>(repeat * row_repeat_, 1 << 20));
        }
        const std::string_view type = real ? attr("office:value-type") : std::string_view();
        const std::string_view formula = attr("table:formula");
        row_has_value_ = row_has_value_ || !type.empty();
        const std::string_view style = attr("table:style-name");
        const bool wanted = type == "percentage" || type == "currency" || type == "time" ||
                            (!formula.empty() && type == "string") ||
                            (!type.empty() && !style.empty() && formats_cells(style));
        if (wanted && row_ < 1048576) {
            OdsCell c;
            c.sheet = sheet_ - 1;
            c.row = static_cast<int>(row_) + 1;
            c.style = style;
            c.value_type = type;
            c.formula = !formula.empty();
            c.string_value = attr("office:string-value");
            c.value = type == "time"
                          ? ods_duration(attr("office:time-value"))
                          : std::strtod(std::string(attr("office:value")).c_str(), nullptr);
            // Repeated columns repeat the cell (repeated rows are copied later); each counts
            // against the limit.
            for (int64_t r = 0; r < 1; r++) {
                for (int64_t k = 0; k < repeat && col_ + k < 16384; k++) {
                    if (++counts_->cells > counts_->max_cells) {
                        throw TooManyCells();
                    }
                    c.row = static_cast<int>(row_ + r) + 1;
                    c.col = static_cast<int>(col_ + k) + 1;
                    cells.push_back(c);
                }
            }
        }
        col_ += repeat;
    }

    // The parts of a number style, written as an A1 format code.
    void number_part(const std::string &name) {
        const bool long_style = attr("number:style") == "long";
        if (name == "number:number") {
            const int64_t decimals = number_attr("number:decimal-places");
            code_ += attr("number:grouping") == "true" ? "#,##0" : "0";
            if (decimals > 0) {
                code_ +=
                    "." + std::string(static_cast<size_t>(std::min<int64_t>(decimals, 10)), '0');
            }
        } else if (name == "number:scientific-number") {
            const int64_t decimals = number_attr("number:decimal-places");
            code_ += "0";
            if (decimals > 0) {
                code_ +=
                    "." + std::string(static_cast<size_t>(std::min<int64_t>(decimals, 10)), '0');
            }
            code_ += "E+00";
        } else if (name == "number:year") {
            code_ += long_style ? "yyyy" : "yy";
        } else if (name == "number:month") {
            code_ += attr("number:textual") == "true" ? (long_style ? "mmmm" : "mmm")
                                                      : (long_style ? "mm" : "m");
        } else if (name == "number:day") {
            code_ += long_style ? "dd" : "d";
        } else if (name == "number:day-of-week") {
            code_ += long_style ? "dddd" : "ddd";
        } else if (name == "number:hours") {
            code_ += long_style ? "hh" : "h";
        } else if (name == "number:minutes") {
            code_ += long_style ? "mm" : "m";
        } else if (name == "number:seconds") {
            code_ += long_style ? "ss" : "s";
        } else if (name == "number:text") {
            in_text_ = true;
        } else if (name == "number:text-content") {
            code_ += "@"; // the cell's own text: the Text format
        }
    }

public:
    // Literal text inside a number style, such as the "-" of a date.
    void style_text(std::string_view text) {
        if (in_text_ && !style_name_.empty() && text != "%") {
            code_ += "\"" + std::string(text) + "\"";
        }
    }

private:
    Counts *counts_;
    int sheet_ = 0;
    int tables_ = 0;
    int piece_sheet_ = -1;
    int64_t piece_row_ = 0;
    int64_t row_ = 0;
    int64_t col_ = 0;
    int64_t column_ = 0; // columns described so far
    int64_t row_repeat_ = 1;
    bool row_has_value_ = false;
    std::string style_name_;
    std::string code_;
    bool percent_ = false;
    bool in_text_ = false;
    std::map<std::string, std::string> style_links_;
    std::map<std::string, std::string> codes_;
    std::map<std::string, bool, std::less<>> formats_cells_;
    std::string name_;
};

// A handler passing characters to the number-style text.
// The view settings of settings.xml: the active sheet and each sheet's frozen rows and columns.
struct OdsView {
    std::string active;
    std::map<std::string, std::map<std::string, int>> tables; // sheet -> setting -> value
};

struct OdsHandler : OdsContent {
    using OdsContent::OdsContent;
    OdsView view;

    // What the cells need once content.xml is read.
    template <typename Self, typename Stream> static void fields(Self &self, Stream &s) {
        s.fields(self.cells, self.cell_format, self.comments, self.merged, self.conditional,
                 self.names, self.repeated_rows, self.hidden_columns, self.view.active,
                 self.view.tables);
    }
    void save(Out &out) const { fields(*this, out); }
    void load(In &in) { fields(*this, in); }

    void characters(std::string_view text, bool) {
        style_text(text);
        if (!item_.empty()) {
            item_text_ += text;
        }
    }
    void start_element(const orcus::sax::parser_element &e) {
        if (e.ns == "config" && e.name == "config-item-map-named") {
            in_tables_ = attr("config:name") == "Tables";
        } else if (e.ns == "config" && e.name == "config-item-map-entry" && in_tables_) {
            table_ = attr("config:name");
        } else if (e.ns == "config" && e.name == "config-item") {
            item_ = attr("config:name");
            item_text_.clear();
        }
        OdsContent::start_element(e);
    }
    void end_element(const orcus::sax::parser_element &e) {
        if (e.ns == "config" && e.name == "config-item" && !item_.empty()) {
            if (item_ == "ActiveTable" && table_.empty()) {
                view.active = item_text_;
            } else if (!table_.empty()) {
                view.tables[table_][item_] = std::atoi(item_text_.c_str());
            }
            item_.clear();
        } else if (e.ns == "config" && e.name == "config-item-map-entry") {
            table_.clear();
        } else if (e.ns == "config" && e.name == "config-item-map-named") {
            in_tables_ = false;
        }
        OdsContent::end_element(e);
    }

private:
    bool in_tables_ = false;
    std::string table_;
    std::string item_;
    std::string item_text_;
};

// Gives cell the number format nf, keeping its other preferences.
void apply_number_format(Cell *cell, const NumberFormat &nf) {
    CellPrefs p = *cell_prefs(cell);
    const std::string prefix = p.text_prefix != nullptr ? p.text_prefix : nf.prefix;
    const std::string suffix = p.text_suffix != nullptr ? p.text_suffix : nf.suffix;
    const std::string thousands = nf.thousands ? "," : "";
    p.format = nf.format;
    p.num_decimal_places = nf.decimals;
    p.format_datetime = nf.pattern.empty() ? nullptr : const_cast<char *>(nf.pattern.c_str());
    p.num_thousands = thousands.empty() ? nullptr : const_cast<char *>(thousands.c_str());
    p.text_prefix = prefix.empty() ? nullptr : const_cast<char *>(prefix.c_str());
    p.text_suffix = suffix.empty() ? nullptr : const_cast<char *>(suffix.c_str());
    cell_prefs_set(cell, &p);
}

// Reads content.xml of the ODS archive at path with liborcus's XML parser.
std::unique_ptr<OdsHandler> ods_read_content(const char *path, Counts *counts) {
    orcus::zip_archive_stream_fd stream(path);
    orcus::zip_archive archive(&stream);
    archive.load();
    auto handler = std::make_unique<OdsHandler>(counts);
    // Number styles live in both parts; the cells only in content.xml; the view in settings.xml.
    parse_part(archive, "styles.xml", handler.get());
    parse_part(archive, "content.xml", handler.get());
    parse_part(archive, "settings.xml", handler.get());
    handler->link();
    return handler;
}

// Puts back the values and formula texts the first read dropped (before the formulas are
// placed, so that their cached values are known).
void ods_put_values(const OdsHandler &ods, Factory &factory) {
    std::map<std::pair<int, std::pair<int, int>>, const OdsCell *> text_results;
    for (const OdsCell &c : ods.cells) {
        if (c.sheet < 0 || static_cast<size_t>(c.sheet) >= factory.sheets.size()) {
            continue;
        }
        ImportSheet &s = *factory.sheets[static_cast<size_t>(c.sheet)];
        if (c.formula) {
            if (c.value_type == "string") {
                text_results[{c.sheet, {c.row, c.col}}] = &c;
            }
            continue;
        }
        const bool dropped =
            c.value_type == "percentage" || c.value_type == "currency" || c.value_type == "time";
        if (dropped && sheet_get_cell(s.sheet(), c.row, c.col) == nullptr) {
            const std::string text = c.value_type == "time" && c.value >= 0 && c.value < 1
                                         ? date_text(c.value)
                                         : number_text(c.value);
            sheet_set_cell(s.sheet(), c.row, c.col, text.c_str());
        }
    }
    for (const auto &run : ods.repeated_rows) {
        if (run.first.first < 0 || static_cast<size_t>(run.first.first) >= factory.sheets.size()) {
            continue;
        }
        factory.sheets[static_cast<size_t>(run.first.first)]->repeat_row(run.first.second,
                                                                         run.second);
    }
    for (size_t i = 0; i < factory.sheets.size(); i++) {
        for (PendingFormula &f : factory.sheets[i]->formulas_) {
            auto found = text_results.find({static_cast<int>(i), {f.row, f.col}});
            if (found != text_results.end()) {
                f.result = PendingFormula::RESULT_TEXT;
                f.string = found->second->string_value;
            }
        }
    }
}

// Frozen rows and columns and the active sheet as the view settings give them (split mode 2 is
// a frozen split; its position counts the frozen columns or rows).
void ods_put_view(const OdsView &view, Factory &factory) {
    for (auto &s : factory.sheets) {
        auto t = view.tables.find(s->name());
        if (t == view.tables.end()) {
            continue;
        }
        auto get = [&](const char *key) {
            auto found = t->second.find(key);
            return found != t->second.end() ? found->second : 0;
        };
        if (get("HorizontalSplitMode") == 2 && get("HorizontalSplitPosition") > 0) {
            s->frozen_cols = std::min(get("HorizontalSplitPosition"), 16384);
        }
        if (get("VerticalSplitMode") == 2 && get("VerticalSplitPosition") > 0) {
            s->frozen_rows = std::min(get("VerticalSplitPosition"), 1048576);
        }
    }
    if (!view.active.empty()) {
        for (auto &s : factory.sheets) {
            s->active = s->name() == view.active;
        }
    }
}

// Hidden columns: a width of -1.
void ods_put_hidden(const OdsHandler &ods, Factory &factory) {
    for (const auto &h : ods.hidden_columns) {
        if (h.first.first < 0 || static_cast<size_t>(h.first.first) >= factory.sheets.size()) {
            continue;
        }
        auto &widths = factory.sheets[static_cast<size_t>(h.first.first)]->widths_;
        for (int c = h.first.second; c < h.first.second + h.second; c++) {
            widths[c] = -1;
        }
    }
}

// Gives the cells the number formats of their styles.
void ods_put_formats(const OdsHandler &ods, Factory &factory) {
    for (const OdsCell &c : ods.cells) {
        auto code = ods.cell_format.find(c.style);
        if (code == ods.cell_format.end() || c.sheet < 0 ||
            static_cast<size_t>(c.sheet) >= factory.sheets.size()) {
            continue;
        }
        Cell *cell =
            sheet_get_cell(factory.sheets[static_cast<size_t>(c.sheet)]->sheet(), c.row, c.col);
        if (cell != nullptr) {
            apply_number_format(cell, read_number_format(code->second));
        }
    }
}

// ---------------------------------------------------------------------------------------
// What liborcus leaves out of an XLSX file

const char *const WORKBOOK_RELS = "xl/_rels/workbook.xml.rels";

// An archive's entry, inflated (the bytes as the archive reader hands them over).
struct Part {
    std::string name;
    std::unique_ptr<char, void (*)(void *)> data{nullptr, std::free};
    size_t size = 0;

    // Followed by a zero byte, as parse_text needs.
    std::string_view text() const { return std::string_view(data ? data.get() : "", size); }
    // Room for n bytes and the zero after them (the bytes themselves are the caller's).
    void allocate(size_t n) {
        data.reset(static_cast<char *>(std::malloc(n + 1)));
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        data.get()[n] = '\0';
        size = n;
    }
    void set(std::string_view text) {
        allocate(text.size());
        std::memcpy(data.get(), text.data(), text.size());
    }
};
using Parts = std::vector<Part>;

const Part *find_part(const Parts &parts, const std::string &name) {
    for (const Part &p : parts) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// Whether text holds what (memmem finds short strings in long texts far faster than a search
// for each of its first character).
bool contains(std::string_view text, std::string_view what) {
    if (text.empty()) {
        return what.empty(); // an empty view may have no bytes, which memmem may not be given
    }
    return memmem(text.data(), text.size(), what.data(), what.size()) != nullptr;
}

// Takes the entry the archive reader hands over as the last of the Parts at user_data.
int keep_part(ZipEntry *entry, void *user_data) {
    auto *parts = static_cast<Parts *>(user_data);
    try {
        parts->emplace_back();
        parts->back().name = entry->name;
    } catch (const std::bad_alloc &) {
        return ZIP_ERR_MEMORY;
    }
    // The reader ends the bytes with a zero, as text() promises.
    parts->back().data.reset(entry->data);
    parts->back().size = entry->size;
    return entry->data != nullptr ? ZIP_KEEP_DATA : 0;
}

// Every entry of the archive at path, inflated and checked by the archive reader (entries
// whose sizes follow their data, as LibreOffice writes them, by the central directory), their
// declared sizes at most max_total bytes in all (0: no bound). Throws std::runtime_error for
// a damaged archive.
Parts read_parts(const char *path, uint64_t max_total) {
    Parts parts;
    ZipReadOptions options;
    options.max_total = max_total;
    ZipReadResult result;
    const int rc = zip_read_checked(path, keep_part, &parts, options, &result);
    if (rc == ZIP_ERR_MEMORY) {
        throw std::bad_alloc();
    }
    if (rc == ZIP_ERR_TOO_LARGE) {
        throw std::runtime_error("its entries declare more bytes than the load limit allows");
    }
    if (rc != 0) {
        throw std::runtime_error(result.reason.empty() ? "not a readable ZIP archive"
                                                       : result.reason);
    }
    return parts;
}

// liborcus resolves relationship targets only relative to their part, so a workbook whose
// relationships name "/xl/worksheets/sheet1.xml" (as some writers do) would read as empty
// sheets: such targets are made relative.
void relative_targets(Parts *parts) {
    for (Part &p : *parts) {
        if (p.name != WORKBOOK_RELS) {
            continue;
        }
        std::string text(p.text());
        const std::string from = "Target=\"/xl/";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), "Target=\"");
        }
        p.set(text);
    }
}

void put16(std::string *out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xff));
    out->push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string *out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An entry of an archive made here: its bytes are its pieces one after the other.
struct ArchiveEntry {
    std::string name;
    std::vector<std::string_view> pieces;
};

// A ZIP archive in memory holding the entries stored, for liborcus to read from memory, made
// in out (whose room is used again).
void stored_archive(const std::vector<ArchiveEntry> &entries, std::string *archive) {
    std::string &out = *archive;
    out.clear();
    std::string directory;
    size_t total = 0;
    for (const ArchiveEntry &e : entries) {
        total += 2 * e.name.size() + 80;
        for (std::string_view piece : e.pieces) {
            total += piece.size();
        }
    }
    out.reserve(total);
    for (const ArchiveEntry &e : entries) {
        uint32_t crc = 0;
        size_t bytes = 0;
        for (std::string_view piece : e.pieces) {
            crc = libdeflate_crc32(crc, piece.data(), piece.size());
            bytes += piece.size();
        }
        const uint32_t size = static_cast<uint32_t>(bytes);
        const uint32_t offset = static_cast<uint32_t>(out.size());
        put32(&out, 0x04034b50);
        for (uint32_t v : {20u, 0u, 0u, 0u, 0x21u}) { // version, flags, stored, time, date
            put16(&out, v);
        }
        put32(&out, crc);
        put32(&out, size);
        put32(&out, size);
        put16(&out, static_cast<uint32_t>(e.name.size()));
        put16(&out, 0);
        out += e.name;
        for (std::string_view piece : e.pieces) {
            out.append(piece.data(), piece.size());
        }
        put32(&directory, 0x02014b50);
        for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0x21u}) {
            put16(&directory, v);
        }
        put32(&directory, crc);
        put32(&directory, size);
        put32(&directory, size);
        put16(&directory, static_cast<uint32_t>(e.name.size()));
        for (int i = 0; i < 4; i++) {
            put16(&directory, 0); // extra, comment, disk, internal attributes
        }
        put32(&directory, 0);
        put32(&directory, offset);
        directory += e.name;
    }
    const uint32_t directory_at = static_cast<uint32_t>(out.size());
    out += directory;
    put32(&out, 0x06054b50);
    put16(&out, 0);
    put16(&out, 0);
    put16(&out, static_cast<uint32_t>(entries.size()));
    put16(&out, static_cast<uint32_t>(entries.size()));
    put32(&out, static_cast<uint32_t>(directory.size()));
    put32(&out, directory_at);
    put16(&out, 0);
}

std::string stored_archive(const std::vector<ArchiveEntry> &entries) {
    std::string out;
    stored_archive(entries, &out);
    return out;
}

// Collects the text cells written in place ("inlineStr") that liborcus does not read, and
// the names of the sheets' parts, with liborcus's XML parser.
class XlsxParts : public AttributeHandler {
public:
    XlsxParts() : AttributeHandler(false) {}

    // workbook.xml: sheet relationship ids in order; workbook.xml.rels: id -> target.
    std::vector<std::string> sheet_ids;
    std::map<std::string, std::string> targets;
    // styles.xml: whether each font is bold, in order.
    std::vector<bool> bold;
    // workbook.xml: the 1904 date system and the sheet shown (-1: not said).
    bool date1904 = false;
    int active_tab = -1;
    // One sheet part: the inline texts and the error values by 0-based position.
    std::vector<std::pair<std::pair<int, int>, std::string>> texts;
    // And its hidden columns (1-based first and last): liborcus takes only hidden="1".
    std::vector<std::pair<int, int>> hidden_columns;

    void characters(std::string_view text, bool) {
        if (in_text_) {
            text_ += text;
        }
    }
    void start_element(const orcus::sax::parser_element &e) {
        if (e.name == "fonts") {
            in_fonts_ = true;
        } else if (e.name == "font" && in_fonts_) {
            bold.push_back(false);
        } else if (e.name == "b" && in_fonts_ && !bold.empty()) {
            const std::string_view v = attr("val");
            bold.back() = v != "0" && v != "false";
        }
        if (e.name == "workbookView" && active_tab < 0) {
            active_tab = static_cast<int>(number_attr("activeTab"));
        }
        if (e.name == "workbookPr") {
            const std::string_view v = attr("date1904");
            date1904 = v == "1" || v == "true";
        } else if (e.name == "sheet") {
            sheet_ids.emplace_back(attr("id"));
        } else if (e.name == "col") {
            const std::string_view hidden = attr("hidden");
            const int64_t first = number_attr("min");
            const int64_t last = std::min<int64_t>(number_attr("max"), 16384);
            if ((hidden == "1" || hidden == "true") && first >= 1 && last >= first) {
                hidden_columns.push_back({static_cast<int>(first), static_cast<int>(last)});
            }
        } else if (e.name == "Relationship") {
            targets[std::string(attr("Id"))] = attr("Target");
        } else if (e.name == "c") {
            const std::string_view t = attr("t");
            inline_ = t == "inlineStr" || t == "e";
            error_ = t == "e";
            formula_ = false;
            ref_ = attr("r");
            text_.clear();
        } else if (e.name == "f") {
            formula_ = true; // a formula's result comes with the formula
            error_ = false;
        } else if ((e.name == "t" && inline_) || (e.name == "v" && error_)) {
            in_text_ = true;
        }
        clear_attributes();
    }
    void end_element(const orcus::sax::parser_element &e) {
        if (e.name == "fonts") {
            in_fonts_ = false;
        }
        if (e.name == "t" || e.name == "v") {
            in_text_ = false;
        } else if (e.name == "c" && inline_ && !formula_) {
            try {
                const ss::src_address_t at = ReferenceResolver().resolve_address(ref_);
                texts.push_back({{at.row, at.column}, text_});
            } catch (const std::invalid_argument &) {
            }
            inline_ = false;
        }
    }

private:
    bool inline_ = false;
    bool error_ = false;
    bool formula_ = false;
    bool in_text_ = false;
    bool in_fonts_ = false;
    std::string ref_;
    std::string text_;
};

// The sheets' part names in workbook order, from workbook.xml and its relationships.
std::vector<std::string> sheet_parts(const Parts &parts) {
    XlsxParts names;
    for (const char *part : {"xl/workbook.xml", WORKBOOK_RELS}) {
        if (const Part *text = find_part(parts, part)) {
            parse_text(text->text(), &names);
        }
    }
    std::vector<std::string> out;
    for (const std::string &id : names.sheet_ids) {
        const std::string &target = names.targets[id];
        out.push_back(target.compare(0, 1, "/") == 0 ? target.substr(1) : "xl/" + target);
    }
    return out;
}

// Corrects the fonts' boldness and the date system, and puts into the sheets the texts
// written in place and the plain error values, which liborcus does not report.
void xlsx_supplement(const Parts &parts, Factory &factory, const std::vector<bool> &unreported) {
    XlsxParts found;
    for (const char *part : {"xl/styles.xml", "xl/workbook.xml"}) {
        if (const Part *text = find_part(parts, part)) {
            parse_text(text->text(), &found);
        }
    }
    factory.styles.set_bold(found.bold);
    if (found.date1904) {
        factory.settings.system = SERIAL_DATE_1904;
    }
    // The workbook's own choice of sheet, where no sheet view marked one.
    bool any_active = false;
    for (auto &s : factory.sheets) {
        any_active = any_active || s->active;
    }
    if (!any_active && found.active_tab >= 0 &&
        static_cast<size_t>(found.active_tab) < factory.sheets.size()) {
        factory.sheets[static_cast<size_t>(found.active_tab)]->active = true;
    }
    const std::vector<std::string> sheets = sheet_parts(parts);
    for (size_t i = 0; i < sheets.size() && i < factory.sheets.size(); i++) {
        const Part *part = find_part(parts, sheets[i]);
        // The columns are described before the rows: what comes before them is walked alone.
        const std::string_view text = part != nullptr ? part->text() : std::string_view();
        const size_t rows = text.find("<sheetData");
        const std::string_view before = text.substr(0, rows != std::string_view::npos ? rows : 0);
        if (contains(before, "<cols")) {
            std::string head(before);
            head += "</worksheet>";
            XlsxParts columns;
            parse_text(head, &columns);
            for (const auto &h : columns.hidden_columns) {
                for (int c = h.first; c <= h.second; c++) {
                    factory.sheets[i]->widths_[c] = -1;
                }
            }
        }
        // Only sheets holding such cells are walked again.
        if (part == nullptr || i >= unreported.size() || !unreported[i]) {
            continue;
        }
        XlsxParts cells;
        parse_text(part->text(), &cells);
        for (const auto &t : cells.texts) {
            factory.sheets[i]->store_text(t.first.first, t.first.second, t.second);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Reading large sheets on several threads

// A sheet part cut into pieces of whole rows: what is around the rows goes with the rest of
// the workbook, each piece is read as a sheet of its own on one of several threads, and their
// cells join in order. liborcus reads every piece; the cut only looks for "<row ", where a row
// element begins unless it stands in a comment, character data or a processing instruction (in
// well-formed XML "<" stands for itself nowhere else). A cut in one of those leaves the piece
// before it unfinished, which then fails to parse, and the workbook is read again uncut.
struct SheetCut {
    size_t sheet = 0;                     // index in workbook order
    std::string name;                     // the part's name
    std::string first;                    // the part without its rows
    std::string head;                     // what goes before each piece
    std::vector<std::string_view> pieces; // the rows
};

// Each piece holds at least this many bytes of rows.
constexpr size_t PIECE_BYTES = 1 << 20;

// The end of the start tag that begins at at (quoted values may hold ">"), or npos.
size_t tag_end(std::string_view text, size_t at) {
    char quote = 0;
    for (size_t i = at; i < text.size(); i++) {
        const char c = text[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Cuts text (the sheet part name) into up to count pieces; false when it stays whole.
bool cut_sheet(std::string_view text, size_t count, SheetCut *cut) {
    static const std::string_view OPEN = "<sheetData>";
    static const std::string_view CLOSE = "</sheetData>";
    const std::string_view all(text);
    const size_t root = all.find("<worksheet");
    const size_t open = all.find(OPEN);
    const size_t close = all.rfind(CLOSE);
    if (root == std::string_view::npos || open == std::string_view::npos ||
        close == std::string_view::npos || close < open || root > open) {
        return false;
    }
    const size_t root_end = tag_end(all, root);
    const size_t begin = open + OPEN.size();
    const std::string_view rows = all.substr(begin, close - begin);
    if (root_end == std::string_view::npos || root_end > open) {
        return false;
    }
    count = std::min(count, rows.size() / PIECE_BYTES);
    // Each piece after the first starts at a row that names its number, as it must when it
    // is read on its own.
    std::vector<size_t> cuts = {0};
    for (size_t k = 1; k < count; k++) {
        size_t at = std::max(rows.size() * k / count, cuts.back() + 1);
        for (at = rows.find("<row ", at); at != std::string_view::npos;
             at = rows.find("<row ", at + 1)) {
            const size_t end = tag_end(rows, at);
            if (end == std::string_view::npos) {
                at = std::string_view::npos;
                break;
            }
            const std::string_view tag = rows.substr(at, end - at);
            if (tag.find(" r=\"") != std::string_view::npos ||
                tag.find(" r='") != std::string_view::npos) {
                break;
            }
        }
        if (at == std::string_view::npos) {
            break;
        }
        cuts.push_back(at);
    }
    if (cuts.size() < 2) {
        return false;
    }
    cut->first.assign(all.substr(0, begin));
    cut->first.append(all.substr(close));
    cut->head.assign(all.substr(0, root_end + 1));
    cut->head.append(OPEN);
    cuts.push_back(rows.size());
    for (size_t k = 0; k + 1 < cuts.size(); k++) {
        cut->pieces.push_back(rows.substr(cuts[k], cuts[k + 1] - cuts[k]));
    }
    return true;
}

// What reads one piece: a workbook of one sheet whose cells are recorded and kept. An XLSX
// piece refers to the workbook's strings and cell formats by number; an ODS piece brings its
// own (own_tables), read from the same styles as the workbook's, so that its cell formats
// are numbered as the workbook's are.
class PieceFactory : public oi::import_factory {
public:
    explicit PieceFactory(int64_t max_cells, bool own_tables = false)
        : sheet(nullptr, "", own_tables ? &strings : nullptr, &counts), own_tables_(own_tables) {
        counts.max_cells = max_cells;
    }
    Counts counts;
    SharedStrings strings;
    Styles styles;
    ImportSheet sheet;

    oi::import_shared_strings *get_shared_strings() override {
        return own_tables_ ? &strings : nullptr;
    }
    oi::import_styles *get_styles() override { return own_tables_ ? &styles : nullptr; }
    oi::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override {
        return &resolver_;
    }
    oi::import_sheet *append_sheet(ss::sheet_t, std::string_view) override { return &sheet; }
    oi::import_sheet *get_sheet(std::string_view) override { return &sheet; }
    oi::import_sheet *get_sheet(ss::sheet_t) override { return &sheet; }
    void finalize() override {}

private:
    bool own_tables_;
    ReferenceResolver resolver_;
};

// Thrown when a sheet read in pieces failed: the workbook is to be read again uncut.
struct PiecesFailed {};

// Whether a sheet's rows hold cells liborcus does not report (texts in place, plain errors).
bool holds_unreported(std::string_view rows) {
    return contains(rows, "t=\"inlineStr\"") || contains(rows, "t=\"e\"") ||
           contains(rows, "t='inlineStr'") || contains(rows, "t='e'");
}

// Gives the whole pages within text back to the system (they read as zeros from then on).
void release_pages(std::string_view text) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(text.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(text.data()) + text.size()) & ~(page - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    }
}

// Reads the workbook in parts with liborcus, its large sheets in pieces on several threads
// when cut is set, each piece with the cells liborcus does not report; sets (*unreported)[i]
// for the other sheets holding such cells. The rows of a sheet read in pieces are given back
// to the system as they are read (parts then holds zeros there). Throws what liborcus throws,
// or PiecesFailed.
void xlsx_read_parts(Parts &parts, Factory &factory, bool cut_sheets,
                     std::vector<bool> *unreported) {
    const size_t threads = std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<SheetCut> cuts;
    const std::vector<std::string> sheets = sheet_parts(parts);
    unreported->assign(sheets.size(), false);
    if (threads > 1 && cut_sheets) {
        for (size_t i = 0; i < sheets.size(); i++) {
            const Part *part = find_part(parts, sheets[i]);
            SheetCut cut;
            if (part != nullptr && part->size >= 2 * PIECE_BYTES &&
                cut_sheet(part->text(), 4 * threads, &cut)) {
                cut.sheet = i;
                cut.name = sheets[i];
                cuts.push_back(std::move(cut));
            }
        }
    }
    std::vector<ArchiveEntry> whole;
    for (const Part &p : parts) {
        const SheetCut *cut = nullptr;
        for (const SheetCut &c : cuts) {
            cut = c.name == p.name ? &c : cut;
        }
        whole.push_back({p.name, {cut != nullptr ? std::string_view(cut->first) : p.text()}});
    }
    // The pieces, in order, each read by whichever thread takes it next.
    struct Piece {
        const SheetCut *cut;
        std::string_view rows;
        std::unique_ptr<PieceFactory> factory;
        bool failed = false;
    };
    std::vector<Piece> pieces;
    for (const SheetCut &c : cuts) {
        for (std::string_view rows : c.pieces) {
            pieces.push_back({&c, rows, nullptr, false});
        }
    }
    const Part *types = find_part(parts, "[Content_Types].xml");
    const Part *root_rels = find_part(parts, "_rels/.rels");
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < pieces.size(); i = next++) {
            Piece &p = pieces[i];
            try {
                p.factory = std::make_unique<PieceFactory>(factory.counts.max_cells);
                // A cell takes twenty bytes at the least ("<c r="A1"><v>1</v></c>").
                p.factory->sheet.reserve(p.rows.size() / 20);
                const std::string workbook =
                    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships\"><sheets><sheet name=\"a\" sheetId=\"1\" "
                    "r:id=\"rId1\"/></sheets></workbook>";
                const std::string rels =
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                    "relationships\"><Relationship Id=\"rId1\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                    "worksheet\" Target=\"" +
                    p.cut->name.substr(3) + "\"/></Relationships>";
                const std::vector<ArchiveEntry> entries = {
                    {"[Content_Types].xml",
                     {types != nullptr ? types->text() : std::string_view()}},
                    {"_rels/.rels",
                     {root_rels != nullptr ? root_rels->text() : std::string_view()}},
                    {"xl/workbook.xml", {workbook}},
                    {WORKBOOK_RELS, {rels}},
                    {p.cut->name, {p.cut->head, p.rows, "</sheetData></worksheet>"}}};
                {
                    const std::string archive = stored_archive(entries);
                    orcus::orcus_xlsx filter(p.factory.get());
                    library_read(p.factory->counts, [&] { filter.read_stream(archive); });
                }
                if (holds_unreported(p.rows)) {
                    XlsxParts cells;
                    parse_text(p.cut->head + std::string(p.rows) + "</sheetData></worksheet>",
                               &cells);
                    for (const auto &t : cells.texts) {
                        p.factory->sheet.store_text(t.first.first, t.first.second, t.second);
                    }
                }
                release_pages(p.rows);
            } catch (...) {
                p.failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads && t <= pieces.size(); t++) {
        helpers.emplace_back(work);
    }
    std::exception_ptr failure;
    try {
        const std::string archive = stored_archive(whole);
        orcus::orcus_xlsx filter(&factory);
        library_read(factory.counts, [&] { filter.read_stream(archive); });
    } catch (...) {
        failure = std::current_exception();
        next = pieces.size(); // no more pieces are started
    }
    work();
    for (std::thread &t : helpers) {
        t.join();
    }
    bool failed = failure != nullptr;
    for (const Piece &p : pieces) {
        failed = failed || p.failed;
    }
    if (failed && !cuts.empty()) {
        throw PiecesFailed();
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
    for (size_t i = 0; i < sheets.size(); i++) {
        const Part *part = find_part(parts, sheets[i]);
        bool cut = false;
        for (const SheetCut &c : cuts) {
            cut = cut || c.sheet == i;
        }
        (*unreported)[i] = !cut && part != nullptr && holds_unreported(part->text());
    }
    for (Piece &p : pieces) {
        if (p.cut->sheet >= factory.sheets.size()) {
            continue;
        }
        factory.counts.cells += p.factory->counts.cells;
        if (factory.counts.cells > factory.counts.max_cells) {
            throw TooManyCells();
        }
        factory.counts.arrays += p.factory->counts.arrays;
        factory.sheets[p.cut->sheet]->take_piece(p.factory->sheet);
        p.factory.reset();
    }
}

// ---------------------------------------------------------------------------------------
// Reading large ODS tables on several threads

// The central directory of the archive at path into *records and their uncompressed sizes
// summed into *total; false when the archive has no readable directory, or one with 64-bit
// sizes (which no workbook of a loadable size needs).
bool read_directory(const char *path, std::vector<ZipRecord> *records, uint64_t *total) {
    const int rc = zip_directory(path, records);
    if (rc == ZIP_ERR_MEMORY) {
        throw std::bad_alloc();
    }
    *total = 0;
    for (const ZipRecord &r : *records) {
        *total += r.size;
    }
    return rc == 0;
}

// The entry called name in the archive at path, opened to be inflated a block at a time; none
// when the archive has no entry of that name, or more than one, or it is not stored or deflated
// plainly (such archives are left to liborcus's reader).
std::unique_ptr<ZipEntryReader, void (*)(ZipEntryReader *)> open_entry(const char *path,
                                                                       const std::string &name) {
    std::unique_ptr<ZipEntryReader, void (*)(ZipEntryReader *)> opened(nullptr, zip_entry_close);
    std::vector<ZipRecord> records;
    uint64_t total = 0;
    if (!read_directory(path, &records, &total)) {
        return opened;
    }
    const ZipRecord *entry = nullptr;
    for (const ZipRecord &r : records) {
        if (r.name == name && entry != nullptr) {
            return opened;
        }
        entry = r.name == name ? &r : entry;
    }
    ZipEntryReader *reader = nullptr;
    const int rc = entry != nullptr ? zip_entry_open(path, *entry, &reader) : ZIP_ERR_FILE;
    if (rc == ZIP_ERR_MEMORY) {
        throw std::bad_alloc();
    }
    opened.reset(reader);
    return opened;
}

// Thrown by the scan of content.xml at anything it does not expect: the file is read whole.
struct CannotCut {};

// The bytes of an entry as they are inflated, from where the scan has got to.
class ContentWindow {
public:
    explicit ContentWindow(ZipEntryReader *in) : in_(in) {}
    std::string bytes;

    // Whether bytes holds at least end bytes (reading more when needed).
    bool need(size_t end) {
        while (bytes.size() < end) {
            if (!more()) {
                return false;
            }
        }
        return true;
    }
    // Reads the rest of the entry.
    void all() {
        while (more()) {
        }
    }
    // Where what next occurs at or after from; npos when the entry ends first.
    size_t find(std::string_view what, size_t from) {
        for (;;) {
            if (from < bytes.size()) {
                const void *hit =
                    memmem(bytes.data() + from, bytes.size() - from, what.data(), what.size());
                if (hit != nullptr) {
                    return static_cast<size_t>(static_cast<const char *>(hit) - bytes.data());
                }
                from = std::max(from, bytes.size() + 1 - std::min(bytes.size() + 1, what.size()));
            }
            if (!more()) {
                return std::string_view::npos;
            }
        }
    }
    // The end of the tag beginning at at.
    size_t tag_end(size_t at) {
        for (;;) {
            const size_t end = ::tag_end(bytes, at);
            if (end != std::string_view::npos) {
                return end;
            }
            if (!more()) {
                throw CannotCut();
            }
        }
    }
    // The name of the element whose tag begins at at, and whether the tag closes it.
    std::string name_at(size_t at, bool *closing) {
        size_t i = at + 1;
        *closing = need(i + 1) && bytes[i] == '/';
        i += *closing ? 1 : 0;
        const size_t begin = i;
        while (need(i + 1) &&
               (std::isalnum(static_cast<unsigned char>(bytes[i])) || bytes[i] == ':' ||
                bytes[i] == '-' || bytes[i] == '_' || bytes[i] == '.')) {
            i++;
        }
        return bytes.substr(begin, i - begin);
    }
    // The next tag beginning at or after from of an element named "table:table..." (its name
    // in name), or npos at the end of the entry.
    size_t next_table_tag(size_t from, std::string *name, bool *closing) {
        for (size_t at = find("table:table", from + 1); at != std::string_view::npos;
             at = find("table:table", at + 1)) {
            const size_t open = at >= 1 && bytes[at - 1] == '<'   ? at - 1
                                : at >= 2 && bytes[at - 2] == '<' ? at - 2
                                                                  : std::string_view::npos;
            if (open != std::string_view::npos && open >= from) {
                *name = name_at(open, closing);
                if (*closing == (open == at - 2)) {
                    return open;
                }
            }
        }
        return std::string_view::npos;
    }
    // Forgets the first count bytes (every position moves down by count).
    void drop(size_t count) { bytes.erase(0, count); }

private:
    static constexpr size_t BLOCK = 256 << 10;

    // Appends the entry's next bytes to bytes: false once it has all been read. Throws
    // std::runtime_error where its bytes disagree with the central directory.
    bool more() {
        const size_t at = bytes.size();
        bytes.resize(at + BLOCK);
        size_t got = 0;
        const int rc = zip_entry_read(in_, &bytes[at], BLOCK, &got);
        bytes.resize(at + got);
        switch (rc) {
        case 0:
            return got > 0;
        case ZIP_ERR_MEMORY:
            throw std::bad_alloc();
        case ZIP_ERR_FILE:
            throw std::runtime_error("the archive ends inside an entry");
        case ZIP_ERR_ZLIB:
            throw std::runtime_error("an entry does not inflate");
        default:
            throw std::runtime_error("an entry disagrees with its description");
        }
    }

    ZipEntryReader *in_;
};

bool is_row_group(const std::string &name) {
    return name == "table:table-row-group" || name == "table:table-rows" ||
           name == "table:table-header-rows";
}

// The rows a row's start tag stands for: 1, or its table:number-rows-repeated when that is a
// plain count of at most the rows of a sheet; CannotCut for any other writing of it.
int64_t rows_repeated(std::string_view tag) {
    static const std::string_view NAME = "table:number-rows-repeated";
    const size_t at = tag.find(NAME);
    if (at == std::string_view::npos) {
        return 1;
    }
    if (!std::isspace(static_cast<unsigned char>(tag[at - 1])) ||
        tag.find(NAME, at + 1) != std::string_view::npos) {
        throw CannotCut();
    }
    size_t i = at + NAME.size();
    auto skip_space = [&] {
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) {
            i++;
        }
    };
    skip_space();
    if (i >= tag.size() || tag[i] != '=') {
        throw CannotCut();
    }
    i++;
    skip_space();
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
        throw CannotCut();
    }
    const char quote = tag[i++];
    int64_t n = 0;
    size_t digits = 0;
    for (; i < tag.size() && tag[i] >= '0' && tag[i] <= '9' && digits < 8; i++, digits++) {
        n = n * 10 + (tag[i] - '0');
    }
    if (i >= tag.size() || tag[i] != quote || n < 1 || n > 1048576) {
        throw CannotCut();
    }
    return n;
}

// Collects the elements left open at the end of a text.
struct OpenElements : AttributeHandler {
    OpenElements() : AttributeHandler(true) {}
    std::vector<std::string> open;
    void characters(std::string_view, bool) {}
    void start_element(const orcus::sax::parser_element &e) {
        open.push_back(std::string(e.ns) + (e.ns.empty() ? "" : ":") + std::string(e.name));
        clear_attributes();
    }
    void end_element(const orcus::sax::parser_element &) {
        if (!open.empty()) {
            open.pop_back();
        }
    }
};

// A piece of a table's rows, read on its own as the only table of a document.
struct OdsPiece {
    size_t sheet = 0;                        // the table's index in content.xml
    int64_t first_row = 0;                   // the 0-based row where its rows begin
    int64_t rows = 0;                        // the rows it holds by the scan's count
    const std::string *table_head = nullptr; // the table's start tag and column descriptions
    std::string text;                        // its rows (released once read)
    std::unique_ptr<PieceFactory> factory;
    std::vector<std::string> strings; // those its cells name
    std::unique_ptr<OdsHandler> walk;
    bool failed = false;
};

// content.xml cut for reading: the pieces of its large tables' rows, and the rest.
struct OdsCut {
    std::string first;                   // content.xml without the pieces' rows
    std::string head;                    // what precedes the first table
    std::string tail;                    // the end tags of the elements open around it
    std::deque<std::string> table_heads; // of the tables cut
    size_t tables = 0;
};

// Each piece of an ODS table holds about this many bytes of rows: a table of fewer stays
// whole. Fuzzing builds cut the small files they read too, so that the cutting is fuzzed.
#ifdef TABRIX_FUZZING
constexpr size_t ODS_PIECE_BYTES = 256;
#else
constexpr size_t ODS_PIECE_BYTES = 1 << 20;
#endif

// Scans content.xml as it is inflated, handing each piece of rows to emit as soon as it is
// whole; the rest goes to cut->first. A piece begins at a row element (or a group of rows)
// directly inside its table, its first row counted from the rows before it and their
// table:number-rows-repeated. The scan looks only at the tags of elements named
// "table:table...", and throws CannotCut at anything it does not expect of them (a table or a
// row where none can be, a row count written oddly); one in a comment or character data
// moves a cut, which the reading of the pieces then finds.
template <typename Emit> void ods_scan(ContentWindow &w, OdsCut *cut, Emit emit) {
    std::string name;
    bool closing = false;
    size_t at = w.next_table_tag(0, &name, &closing);
    while (at != std::string_view::npos && (closing || name != "table:table")) {
        if (name != "table:table-template") {
            throw CannotCut(); // a row or a cell outside any table
        }
        at = w.next_table_tag(at + 1, &name, &closing);
    }
    if (at == std::string_view::npos) {
        return;
    }
    cut->head = w.bytes.substr(0, at);
    OpenElements open;
    parse_text(cut->head, &open);
    for (auto e = open.open.rbegin(); e != open.open.rend(); ++e) {
        cut->tail += "</" + *e + ">";
    }
    cut->first = cut->head;
    w.drop(at);
    while (true) {
        // w.bytes begins with a table's start tag
        const size_t start_end = w.tag_end(0);
        size_t p = start_end + 1;
        if (w.bytes[start_end - 1] != '/') {
            // its head: up to its first row
            size_t h = w.next_table_tag(p, &name, &closing);
            while (h != std::string_view::npos && (name.compare(0, 18, "table:table-column") == 0 ||
                                                   name == "table:table-header-columns")) {
                h = w.next_table_tag(h + 1, &name, &closing);
            }
            if (h == std::string_view::npos) {
                throw CannotCut();
            }
            if (!closing && (name == "table:table-row" || is_row_group(name))) {
                cut->table_heads.push_back(w.bytes.substr(0, h));
                cut->first += cut->table_heads.back();
                w.drop(h);
                // its rows, item by item
                std::string rows;
                rows.reserve(ODS_PIECE_BYTES + ODS_PIECE_BYTES / 4);
                int64_t row = 0;
                int64_t piece_row = 0;
                int depth = 0;
                bool pieces = false;
                size_t copied = 0;
                size_t q = 0;
                while (true) {
                    while (w.need(q + 1) && std::isspace(static_cast<unsigned char>(w.bytes[q]))) {
                        q++;
                    }
                    if (!w.need(q + 1)) {
                        throw CannotCut();
                    }
                    if (w.bytes[q] != '<') {
                        break;
                    }
                    name = w.name_at(q, &closing);
                    size_t end = 0;
                    if (!closing && name == "table:table-row") {
                        const size_t tag = w.tag_end(q);
                        row += rows_repeated(std::string_view(w.bytes).substr(q, tag - q));
                        if (w.bytes[tag - 1] == '/') {
                            end = tag + 1;
                        } else {
                            static const std::string_view ROW_END = "</table:table-row>";
                            end = w.find(ROW_END, tag + 1);
                            if (end == std::string_view::npos) {
                                throw CannotCut();
                            }
                            end += ROW_END.size();
                        }
                    } else if (!closing && is_row_group(name)) {
                        const size_t tag = w.tag_end(q);
                        depth += w.bytes[tag - 1] == '/' ? 0 : 1;
                        end = tag + 1;
                    } else if (closing && is_row_group(name) && depth > 0) {
                        depth--;
                        end = w.tag_end(q) + 1;
                    } else {
                        break;
                    }
                    rows.append(w.bytes, copied, end - copied);
                    copied = end;
                    q = end;
                    if (depth == 0 && rows.size() >= ODS_PIECE_BYTES) {
                        emit(cut->tables, piece_row, row - piece_row, &cut->table_heads.back(),
                             std::move(rows));
                        rows = std::string();
                        rows.reserve(ODS_PIECE_BYTES + ODS_PIECE_BYTES / 4);
                        piece_row = row;
                        pieces = true;
                    }
                    if (copied >= ODS_PIECE_BYTES) {
                        w.drop(copied);
                        q -= copied;
                        copied = 0;
                    }
                }
                if (depth != 0) {
                    throw CannotCut();
                }
                if (!pieces) {
                    cut->table_heads.pop_back();
                    cut->first += rows;
                } else if (!rows.empty()) {
                    emit(cut->tables, piece_row, row - piece_row, &cut->table_heads.back(),
                         std::move(rows));
                }
                w.drop(copied);
                p = 0;
            } else if (!closing || name != "table:table") {
                throw CannotCut();
            } else {
                p = h; // a table without rows
            }
            // the rest of the table, which holds no more rows
            h = w.next_table_tag(p, &name, &closing);
            if (h == std::string_view::npos || !closing || name != "table:table") {
                throw CannotCut();
            }
            p = w.tag_end(h) + 1;
        }
        cut->first.append(w.bytes, 0, p);
        cut->tables++;
        // up to the next table
        at = w.next_table_tag(p, &name, &closing);
        while (at != std::string_view::npos && name == "table:table-template") {
            at = w.next_table_tag(at + 1, &name, &closing);
        }
        if (at == std::string_view::npos) {
            w.all();
            cut->first.append(w.bytes, p, std::string::npos);
            return;
        }
        if (closing || name != "table:table") {
            throw CannotCut();
        }
        cut->first.append(w.bytes, p, at - p);
        w.drop(at);
    }
}

// The pieces handed from the scan to the threads reading them, at most limit unread at once.
class PieceQueue {
public:
    explicit PieceQueue(size_t limit) : limit_(limit) {}
    std::deque<OdsPiece> pieces; // a piece stays where it is once added

    void add(OdsPiece piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || pieces.size() - done_ < limit_; });
        pieces.push_back(std::move(piece));
        changed_.notify_all();
    }
    // The next piece to read, or none once the queue is closed and all are taken.
    OdsPiece *take() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || closed_ || next_ < pieces.size(); });
        return !stopped_ && next_ < pieces.size() ? &pieces[next_++] : nullptr;
    }
    void finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_++;
        changed_.notify_all();
    }
    // No more pieces come; stop also leaves the ones not taken unread.
    void close(bool stop) {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        stopped_ = stopped_ || stop;
        changed_.notify_all();
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t limit_;
    size_t next_ = 0;
    size_t done_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
};

// The archive entries besides content.xml that a document read here carries, as liborcus
// reads them (a zero byte follows each).
struct OdsEntries {
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string *find(const std::string &name) const {
        for (const auto &e : entries) {
            if (e.first == name) {
                return &e.second;
            }
        }
        return nullptr;
    }
};

OdsEntries ods_small_entries(const char *path) {
    OdsEntries out;
    orcus::zip_archive_stream_fd stream(path);
    orcus::zip_archive archive(&stream);
    archive.load();
    std::vector<unsigned char> data;
    for (const char *name :
         {"mimetype", "META-INF/manifest.xml", "meta.xml", "styles.xml", "settings.xml"}) {
        if (!archive.read_file_entry(name, data)) {
            continue;
        }
        size_t size = data.size();
        if (size > 0 && data[size - 1] == 0) {
            size--; // orcus ends the bytes with a zero of its own
        }
        out.entries.emplace_back(name,
                                 std::string(reinterpret_cast<const char *>(data.data()), size));
    }
    return out;
}

// An archive holding the entries and content as content.xml, for liborcus to read, made in
// archive.
void ods_archive(const OdsEntries &small, std::string_view content, std::string *archive) {
    std::vector<ArchiveEntry> entries;
    for (const auto &e : small.entries) {
        entries.push_back({e.first, {e.second}});
    }
    entries.push_back({"content.xml", {content}});
    stored_archive(entries, archive);
}

// What a thread reading pieces uses again for each.
struct PieceBuffers {
    std::string archive;
};

// Reads one piece with liborcus and walks it for what liborcus leaves out.
void ods_read_piece(OdsPiece &p, const OdsCut &cut, const OdsEntries &small, int64_t max_cells,
                    PieceBuffers *buffers) {
    std::string doc;
    doc.reserve(cut.head.size() + p.table_head->size() + p.text.size() + cut.tail.size() + 16);
    doc += cut.head;
    doc += *p.table_head;
    doc += p.text;
    doc += "</table:table>";
    doc += cut.tail;
    std::string().swap(p.text);
    p.factory = std::make_unique<PieceFactory>(max_cells, true);
    p.walk = std::make_unique<OdsHandler>(&p.factory->counts);
    p.walk->start_piece(static_cast<int>(p.sheet), p.first_row);
    if (const std::string *styles = small.find("styles.xml")) {
        parse_text(*styles, p.walk.get());
    }
    parse_text(doc, p.walk.get());
    ods_archive(small, doc, &buffers->archive);
    // An ODS cell takes thirty bytes at the least.
    p.factory->sheet.reserve(doc.size() / 30);
    std::string().swap(doc);
    {
        orcus::orcus_ods filter(p.factory.get());
        library_read(p.factory->counts, [&] { filter.read_stream(buffers->archive); });
    }
    // liborcus puts the text of every cell into the string table, also of cells holding numbers
    p.strings = p.factory->sheet.keep_named_strings(p.factory->strings);
    p.factory->strings.clear();
}

// Puts the pieces' cells into the sheets of factory and ods (which read the rest).
void ods_join_pieces(std::deque<OdsPiece> &pieces, Factory &factory, OdsHandler &ods) {
    for (OdsPiece &p : pieces) {
        ImportSheet &sheet = *factory.sheets[p.sheet];
        std::vector<size_t> string_index;
        for (const std::string &s : p.strings) {
            string_index.push_back(factory.strings().add(s));
        }
        p.factory->sheet.place_piece(p.first_row, string_index);
        factory.counts.cells += p.factory->counts.cells;
        if (factory.counts.cells > factory.counts.max_cells) {
            throw TooManyCells();
        }
        factory.counts.arrays += p.factory->counts.arrays;
        factory.counts.merged += p.factory->counts.merged;
        sheet.take_piece(p.factory->sheet);
        ods.cells.insert(ods.cells.end(), p.walk->cells.begin(), p.walk->cells.end());
        ods.repeated_rows.insert(ods.repeated_rows.end(), p.walk->repeated_rows.begin(),
                                 p.walk->repeated_rows.end());
        ods.comments += p.walk->comments;
        ods.merged += p.walk->merged;
        p.factory.reset();
        p.walk.reset();
    }
}

// Reads the ODS archive at path into factory with its large tables cut into pieces of rows,
// read on several threads as they are inflated; sets *ods to what the walks over content.xml
// found. false, with nothing read, when no table is large enough or the file is not one this
// way takes (it is then to be read whole); throws PiecesFailed when a piece did not read as
// its cut said (the factory then holds part of the workbook), or what liborcus throws.
bool ods_read_cut(const char *path, Factory &factory, std::unique_ptr<OdsHandler> *ods) {
    const size_t threads = std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    if (threads < 2) {
        return false;
    }
    const auto content = open_entry(path, "content.xml");
    if (content == nullptr) {
        return false;
    }
    // This runs in the reading child, which ends once it has handed its book over. Blocks of a
    // piece's size (a megabyte) and more are mapped apart, so that what the threads free between
    // pieces goes back to the system at once rather than stay behind in their heaps around what
    // they keep.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    OdsCut cut;
    OdsEntries small;
    PieceQueue queue(threads + 2);
    std::vector<std::thread> workers;
    // The cells the pieces read so far, against the load limit: a piece may take a share of it
    // while it is read, so that the pieces read at once never hold much more than the limit.
    // A file past either bound is read again whole, which tells it apart.
    const int64_t max_cells = factory.counts.max_cells;
    std::atomic<int64_t> cells{0};
    auto work = [&] {
        PieceBuffers buffers;
        while (OdsPiece *p = queue.take()) {
            try {
                ods_read_piece(*p, cut, small,
                               std::max<int64_t>(max_cells / static_cast<int64_t>(threads), 1024),
                               &buffers);
                if ((cells += p->factory->counts.cells) > max_cells) {
                    throw TooManyCells();
                }
            } catch (...) {
                p->failed = true;
                queue.close(true); // the file is read again whole
            }
            queue.finished();
        }
    };
    auto stop = [&](bool now) {
        queue.close(now);
        for (std::thread &t : workers) {
            t.join();
        }
        workers.clear();
    };
    try {
        ContentWindow window(content.get());
        ods_scan(window, &cut,
                 [&](size_t sheet, int64_t first_row, int64_t rows, const std::string *head,
                     std::string text) {
                     if (workers.empty()) {
                         small = ods_small_entries(path);
                         for (size_t t = 0; t < threads; t++) {
                             workers.emplace_back(work);
                         }
                     }
                     OdsPiece piece;
                     piece.sheet = sheet;
                     piece.first_row = first_row;
                     piece.rows = rows;
                     piece.table_head = head;
                     piece.text = std::move(text);
                     queue.add(std::move(piece));
                     if (queue.stopped()) {
                         throw PiecesFailed();
                     }
                 });
    } catch (...) {
        // Nothing is in the factory yet: any fault here reads the file whole.
        stop(true);
        return false;
    }
    if (workers.empty()) {
        return false; // no table was cut
    }
    std::exception_ptr failure;
    try {
        std::string archive;
        ods_archive(small, cut.first, &archive);
        orcus::orcus_ods filter(&factory);
        library_read(factory.counts, [&] { filter.read_stream(archive); });
        *ods = std::make_unique<OdsHandler>(&factory.counts);
        for (const char *name : {"styles.xml", "", "settings.xml"}) {
            const std::string *text = *name != '\0' ? small.find(name) : &cut.first;
            if (text != nullptr) {
                parse_text(*text, ods->get());
            }
        }
        (*ods)->link();
    } catch (...) {
        failure = std::current_exception();
    }
    stop(failure != nullptr);
    bool failed = failure != nullptr || factory.sheets.size() != cut.tables;
    for (const OdsPiece &p : queue.pieces) {
        failed = failed || p.failed || p.walk == nullptr || p.walk->tables() != 1 ||
                 p.walk->piece_rows() != p.rows ||
                 p.factory->styles.cell_format_count() != factory.styles.cell_format_count();
    }
    if (failed) {
        throw PiecesFailed();
    }
    ods_join_pieces(queue.pieces, factory, **ods);
    return true;
}

// ---------------------------------------------------------------------------------------
// The archive

bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The pieces of an archive this program cannot keep, judged by entry names.
void count_parts(const std::vector<ZipRecord> &records, int type, SpreadsheetReadReport *r) {
    for (const ZipRecord &record : records) {
        const std::string &n = record.name;
        if (type == FILE_TYPE_XLSX) {
            r->charts += starts_with(n, "xl/charts/chart") ? 1 : 0;
            r->images += starts_with(n, "xl/media/") ? 1 : 0;
            r->comments += starts_with(n, "xl/comments") ? 1 : 0;
        } else {
            // Embedded objects (charts) are folders "Object N/" holding a content.xml.
            r->charts += starts_with(n, "Object ") && n.size() > 12 &&
                                 n.compare(n.size() - 12, 12, "/content.xml") == 0
                             ? 1
                             : 0;
            r->images += starts_with(n, "Pictures/") && n.back() != '/' ? 1 : 0;
        }
    }
}

void add_part(std::string *out, int count, const char *one, const char *many) {
    if (count <= 0) {
        return;
    }
    if (!out->empty()) {
        *out += ", ";
    }
    *out += std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string warning_text(const SpreadsheetReadReport &r) {
    std::string text;
    const int values = r.formulas - r.formulas_kept;
    if (values > 0) {
        text = std::to_string(values) + " of " + std::to_string(r.formulas) +
               (r.formulas == 1 ? " formula" : " formulas") +
               " cannot be expressed here and were kept as their values";
    }
    std::string parts;
    add_part(&parts, r.array_formulas, "array formula", "array formulas");
    add_part(&parts, r.charts, "chart", "charts");
    add_part(&parts, r.images, "image", "images");
    add_part(&parts, r.comments, "comment", "comments");
    add_part(&parts, r.merged_ranges, "merged cell range", "merged cell ranges");
    add_part(&parts, r.conditional_formats, "conditional format", "conditional formats");
    add_part(&parts, r.defined_names, "defined name", "defined names");
    if (!parts.empty()) {
        if (!text.empty()) {
            text += "; ";
        }
        text += "the file holds " + parts + " that saving will leave out";
    }
    return text;
}

// What the reading child found: the factory's record of the workbook and, for ODS, what the
// second walk over its content found.
struct Parsed {
    BookPtr book; // the factory's sheets, still empty
    std::unique_ptr<Factory> factory;
    std::unique_ptr<OdsHandler> ods;
};

// Runs step: true, or false with r->reason saying what it threw.
template <typename Step> bool guarded(SpreadsheetReadReport *r, Step step) {
    try {
        step();
        return true;
    } catch (const TooManyCells &) {
        r->too_large = true;
        r->reason = "it holds more cells than the load limit allows";
    } catch (const std::bad_alloc &) {
        r->out_of_memory = true;
        r->reason = "out of memory";
    } catch (const std::exception &e) {
        r->reason = e.what();
    }
    return false;
}

int64_t max_cells(int64_t max_load_size) {
    const int64_t budget = max_load_size > 0 ? max_load_size : int64_t{1} << 40;
    return std::max<int64_t>(1024, budget / BYTES_PER_CELL);
}

// The part of a read that runs liborcus (in the child): false with r->reason set on failure.
bool parse_workbook(const char *path, int type, int64_t max_load_size, Parsed *parsed,
                    SpreadsheetReadReport *report) {
    SpreadsheetReadReport &r = *report;
    r = SpreadsheetReadReport();
    if (path == nullptr || (type != FILE_TYPE_XLSX && type != FILE_TYPE_ODS)) {
        r.reason = "not an XLSX or ODS file";
        return false;
    }
    uint64_t total = 0;
    std::vector<ZipRecord> records;
    if (!read_directory(path, &records, &total)) {
        r.reason = "damaged ZIP archive";
        return false;
    }
    if (max_load_size > 0 && total > static_cast<uint64_t>(max_load_size)) {
        r.too_large = true;
        r.reason = "its entries declare " + std::to_string(total >> 20) +
                   " MB uncompressed, more than the load limit of " +
                   std::to_string(max_load_size >> 20) + " MB";
        return false;
    }
    count_parts(records, type, &r);
    parsed->book.reset(book_new());
    if (parsed->book == nullptr) {
        r.out_of_memory = true;
        r.reason = "out of memory";
        return false;
    }
    parsed->factory = std::make_unique<Factory>(parsed->book.get(), max_cells(max_load_size));
    Factory *factory = parsed->factory.get();
    // After a read in pieces that failed: a new book for reading the file again uncut.
    auto start_again = [&] {
        parsed->ods.reset();
        parsed->book.reset(book_new());
        if (parsed->book == nullptr) {
            throw std::bad_alloc();
        }
        parsed->factory = std::make_unique<Factory>(parsed->book.get(), max_cells(max_load_size));
        factory = parsed->factory.get();
    };
    return guarded(&r, [&] {
        if (type == FILE_TYPE_XLSX) {
            const uint64_t bound = max_load_size > 0 ? static_cast<uint64_t>(max_load_size) : 0;
            Parts parts = read_parts(path, bound);
            relative_targets(&parts);
            std::vector<bool> unreported;
            try {
                xlsx_read_parts(parts, *factory, true, &unreported);
            } catch (const PiecesFailed &) {
                start_again();
                parts = read_parts(path, bound); // the pieces' rows were given back
                relative_targets(&parts);
                xlsx_read_parts(parts, *factory, false, &unreported);
            }
            xlsx_supplement(parts, *factory, unreported);
        } else {
            bool cut = false;
            try {
                cut = ods_read_cut(path, *factory, &parsed->ods);
            } catch (const PiecesFailed &) {
                start_again();
            }
            if (!cut) {
                {
                    orcus::orcus_ods filter(factory);
                    library_read(factory->counts, [&] { filter.read_file(path); });
                }
                parsed->ods = ods_read_content(path, &factory->counts);
            }
        }
    });
}

// The rest of a read (in the parent): stores the cells the parse recorded into the book's
// sheets, then the formats, dates and formulas. The book, or none with r->reason set.
Book *build_workbook(Parsed &parsed, int type, SpreadsheetReadReport *report) {
    SpreadsheetReadReport &r = *report;
    Factory &factory = *parsed.factory;
    Book *book = parsed.book.get();
    OdsHandler *ods = parsed.ods.get();
    const bool filled = guarded(&r, [&] {
        for (auto &s : factory.sheets) {
            s->finish_fill();
        }
        if (ods != nullptr) {
            ods_put_values(*ods, factory);
            ods_put_view(ods->view, factory);
            ods_put_hidden(*ods, factory);
        }
    });
    if (!filled) {
        return nullptr;
    }
    store_cached_values(factory);
    for (auto &s : factory.sheets) {
        apply_formats(*s, factory.styles, factory.settings.system);
        Sheet *sheet = s->sheet();
        int last_col = 0;
        sheet_extent(sheet, nullptr, &last_col);
        for (const auto &w : s->widths_) {
            // Widths of columns past the last cell only repeat the file's default.
            if (w.first <= last_col || w.second < 0) {
                sheet_set_column_width(sheet, w.first, 1, w.second);
            }
        }
        if (s->frozen_rows > 0) {
            sheet->prefs.split_r1 = 1;
            sheet->prefs.split_r2 = s->frozen_rows;
            sheet->prefs.start_row = s->frozen_rows + 1;
        }
        if (s->frozen_cols > 0) {
            sheet->prefs.split_c1 = 1;
            sheet->prefs.split_c2 = s->frozen_cols;
            sheet->prefs.start_col = s->frozen_cols + 1;
        }
        if (s->active) {
            std::free(book->prefs.active_sheet);
            book->prefs.active_sheet = strdup(s->name().c_str());
        }
    }
    if (ods != nullptr) {
        ods_put_formats(*ods, factory);
    }
    apply_formulas(factory, type == FILE_TYPE_ODS ? FORMULA_A1_ODS : FORMULA_A1_XLSX,
                   &r.formulas_kept, &r.formulas);
    r.merged_ranges = factory.counts.merged;
    r.conditional_formats = factory.counts.conditional;
    r.defined_names = factory.counts.names;
    if (ods != nullptr) {
        // Where liborcus reports none of these, the second walk over content.xml counted them.
        r.comments = std::max(r.comments, ods->comments);
        r.merged_ranges = std::max(r.merged_ranges, ods->merged);
        r.conditional_formats = std::max(r.conditional_formats, ods->conditional);
        r.defined_names = std::max(r.defined_names, ods->names);
    }
    r.array_formulas = factory.counts.arrays;
    if (factory.sheets.empty()) {
        r.reason = "the workbook holds no sheet";
        return nullptr;
    }
    if (book->prefs.active_sheet == nullptr) {
        book->prefs.active_sheet = strdup(factory.sheets.front()->name().c_str());
    }
    r.warning = warning_text(r);
    return parsed.book.release();
}

struct ReadJob {
    const char *path;
    int type;
    int64_t max_load_size;
};

// The report as lines: the counts, why the read failed (1 the load limit, 2 want of memory),
// then the reason and the warning.
std::string encode(const SpreadsheetReadReport &r) {
    std::string text;
    for (int v : {r.formulas, r.formulas_kept, r.merged_ranges, r.conditional_formats,
                  r.defined_names, r.charts, r.images, r.comments, r.array_formulas,
                  r.too_large       ? 1
                  : r.out_of_memory ? 2
                                    : 0}) {
        text += std::to_string(v) + "\n";
    }
    std::string reason = r.reason;
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return text + reason + "\n" + r.warning;
}

void decode(const std::string &text, SpreadsheetReadReport *r) {
    int why = 0;
    int *fields[] = {&r->formulas,       &r->formulas_kept,
                     &r->merged_ranges,  &r->conditional_formats,
                     &r->defined_names,  &r->charts,
                     &r->images,         &r->comments,
                     &r->array_formulas, &why};
    size_t at = 0;
    for (int *f : fields) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            return;
        }
        *f = std::atoi(text.substr(at, end - at).c_str());
        at = end + 1;
    }
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
        return;
    }
    r->too_large = why == 1;
    r->out_of_memory = why == 2;
    r->reason = text.substr(at, end - at);
    r->warning = text.substr(end + 1);
}

// The child's part: the report, then whether the parse succeeded and what it recorded.
bool read_job(void *context, FILE *file) {
    const ReadJob &job = *static_cast<const ReadJob *>(context);
    SpreadsheetReadReport report;
    Parsed parsed;
    const bool ok = parse_workbook(job.path, job.type, job.max_load_size, &parsed, &report);
    Out out(file);
    out.put(encode(report));
    out.put(ok);
    if (ok) {
        parsed.factory->save(out);
        out.put(parsed.ods != nullptr);
        if (parsed.ods != nullptr) {
            parsed.ods->save(out);
        }
    }
    return out.finish();
}

} // namespace

static Book *read_workbook(const char *path, int type, int64_t max_load_size,
                           SpreadsheetReadReport *report) {
    SpreadsheetReadReport scratch;
    SpreadsheetReadReport &r = report != nullptr ? *report : scratch;
    r = SpreadsheetReadReport();
    // liborcus stops the process on a failed assertion in some damaged files; it runs in a
    // child so that only the child stops, and the book is built here from what it recorded.
    ReadJob job{path, type, max_load_size};
    IsolatedBytes bytes;
    std::string failure;
    if (!isolated_read(read_job, &job, &bytes, &failure)) {
        r.reason = failure;
        return nullptr;
    }
    In in(std::string_view(bytes.data() != nullptr ? bytes.data() : "", bytes.size()));
    std::string text;
    in.get(&text);
    decode(text, &r);
    bool parsed_ok = false;
    in.get(&parsed_ok);
    if (!in.ok || !parsed_ok) {
        if (r.reason.empty()) {
            r.reason = "the reader's book did not come back whole";
        }
        return nullptr;
    }
    Parsed parsed;
    parsed.book.reset(book_new());
    if (parsed.book == nullptr) {
        r.out_of_memory = true;
        r.reason = "out of memory";
        return nullptr;
    }
    parsed.factory = std::make_unique<Factory>(parsed.book.get(), max_cells(max_load_size));
    try {
        parsed.factory->load(in);
        bool ods = false;
        in.get(&ods);
        if (ods) {
            parsed.ods = std::make_unique<OdsHandler>(&parsed.factory->counts);
            parsed.ods->load(in);
        }
    } catch (const std::bad_alloc &) {
        r.out_of_memory = true;
        r.reason = "out of memory";
        return nullptr;
    }
    if (!in.ok) {
        r.reason = "the reader's book did not come back whole";
        return nullptr;
    }
    return build_workbook(parsed, type, &r); // the cells are read where bytes lie
}

extern "C" const ModuleHeader *tabrix_spreadsheet_read_module() {
    static const SpreadsheetReadModule table = {{TABRIX_BUILD_STAMP, sizeof(SpreadsheetReadModule)},
                                                read_workbook};
    return &table.header;
}
