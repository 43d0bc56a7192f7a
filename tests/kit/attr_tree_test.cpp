/*
 * Tests the attr_tree functions by building trees of elements, texts and comments, writing them
 * out as brace-delimited text and reading that text back. Most structural checks go through
 * dump(), which flattens a tree into one line, so a whole shape can be compared with one string.
 * write_to_string() and parse() connect the writer and the reader in memory, and the AttrTreeFiles
 * fixture repeats the trip through a real file, plain and gzip. Trees are held in AttrTreePtr,
 * while the node pointers taken from them are borrowed and die with the tree or with
 * attr_node_free().
 */
#include "kit/attr_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string write_to_string(const AttrNode *node, int depth, int flags) {
    char *buf = nullptr;
    size_t len = 0;
    // The stream allocates and grows the buffer itself. buf and len are only dependable after a
    // flush or close, so fclose() has to come before the string is built, and the buffer is then
    // released with free().
    FILE *fp = open_memstream(&buf, &len);
    attr_tree_write(fp, depth, node, flags);
    fclose(fp);
    std::string out(buf, len);
    free(buf);
    return out;
}

// The count starts at -1, so a parser that never stores a result can't be mistaken for one that
// found 0 errors.
struct Parsed {
    AttrTreePtr root;
    int errors = -1;
};

// Parses text the way callers do: the buffer's last byte is the borrowed terminator.
Parsed parse(const std::string &text) {
    // The parser needs writable memory, hence the copy. This buffer is gone once the function
    // returns while the tree lives on, so names and values in the tree must not point into it.
    std::vector<char> buf(text.begin(), text.end());
    // The extra byte also keeps the length at 1 or more, so an empty text still gives an empty
    // tree instead of the null result for length 0.
    buf.push_back('\n');
    Parsed p;
    p.root.reset(attr_tree_parse(nullptr, buf.data(), long(buf.size()), &p.errors));
    EXPECT_EQ(buf.back(), '\n') << "terminator byte not restored";
    return p;
}

// Compact structural dump: elements as name[attr=value,...](children), texts as "t",
// comments as /*c*/.
std::string dump(const AttrNode *node) {
    // The node passed in is not printed, only what lies below it. The function calls itself once
    // per level, so it suits shallow trees only.
    std::string out;
    for (const AttrNode *c = node->first_child; c != nullptr; c = c->next) {
        if (c->kind == ATTR_NODE_TEXT) {
            out += "\"" + std::string(c->name) + "\"";
        } else if (c->kind == ATTR_NODE_COMMENT) {
            // An empty comment has a null name, from which a std::string must not be built.
            out += "/*" + std::string(c->name ? c->name : "") + "*/";
        } else {
            out += c->name;
            if (c->first_attr != nullptr) {
                out += "[";
                for (const AttrPair *a = c->first_attr; a != nullptr; a = a->next) {
                    out += std::string(a->name) + "=" + a->value + (a->next ? "," : "");
                }
                out += "]";
            }
            if (c->first_child != nullptr) {
                out += "(" + dump(c) + ")";
            }
        }
        // The space follows every node, the last one too, which is why expected strings end in a
        // space and nested ones read like a(b("t" ) ).
        out += " ";
    }
    return out;
}

TEST(AttrTreeBuild, NamesKindsAndParents) {
    AttrTreePtr root(attr_tree_new());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, ATTR_NODE_ROOT);
    EXPECT_EQ(root->name, nullptr);

    // Each string is refused for one reason: it is empty, or it contains a space or a character
    // the text format uses itself, as a brace, quote, ampersand, equals sign or slash does.
    for (const char *bad : {"", "a b", "a&b", "a{", "}", "x\"y", "=", "a/b"}) {
        EXPECT_EQ(attr_element_add(root.get(), bad), nullptr) << bad;
    }
    EXPECT_EQ(attr_element_add(root.get(), nullptr), nullptr);
    EXPECT_EQ(attr_element_add(nullptr, "a"), nullptr);
    // The last two bytes are a UTF-8 encoded letter, so bytes above 127 count as name characters.
    EXPECT_TRUE(attr_name_valid("a-b.c:d_9\xc3\xa9"));

    AttrNode *a = attr_element_add(root.get(), "a");
    AttrNode *t = attr_text_add(a, "hello");
    ASSERT_NE(t, nullptr);
    // Empty text is refused, whereas the empty comment added below is accepted and stored with a
    // null name.
    EXPECT_EQ(attr_text_add(a, ""), nullptr);
    EXPECT_EQ(attr_text_add(t, "x"), nullptr) << "only roots and elements take children";
    EXPECT_EQ(attr_element_add(t, "x"), nullptr);
    AttrNode *c = attr_comment_add(a, "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, nullptr);
    AttrNode *b = attr_element_add(a, "b");
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(a->first_child, t);
    EXPECT_EQ(a->last_child, b);
    EXPECT_EQ(b->prev, c);

    // Freeing a middle child relinks its siblings.
    EXPECT_EQ(attr_node_free(c), 0);
    EXPECT_EQ(t->next, b);
    EXPECT_EQ(b->prev, t);
    EXPECT_EQ(attr_node_free(nullptr), 1);
}

TEST(AttrTreeBuild, FindChildAndSibling) {
    AttrTreePtr root(attr_tree_new());
    attr_element_add(root.get(), "x");
    AttrNode *y1 = attr_element_add(root.get(), "y");
    attr_text_add(root.get(), "y");
    AttrNode *y2 = attr_element_add(root.get(), "y");

    // The children in order are x, y, the text "y", y. Asking for elements passes over the text,
    // and a sibling search starts after the given node, so from y1 it finds y2. Kind 0 accepts any
    // kind and therefore stops at the text first, while a null name accepts any name.
    EXPECT_EQ(attr_child_find(root.get(), "y", ATTR_NODE_ELEMENT), y1);
    EXPECT_EQ(attr_sibling_find(y1, "y", ATTR_NODE_ELEMENT), y2);
    EXPECT_EQ(attr_sibling_find(y2, "y", ATTR_NODE_ELEMENT), nullptr);
    EXPECT_EQ(attr_sibling_find(y1, "y", 0)->kind, ATTR_NODE_TEXT);
    EXPECT_EQ(attr_child_find(root.get(), nullptr, ATTR_NODE_TEXT)->name, std::string("y"));
    EXPECT_EQ(attr_child_find(root.get(), "z", 0), nullptr);
    EXPECT_EQ(attr_child_find(nullptr, nullptr, 0), nullptr);
}

TEST(AttrTreeAttributes, SetGetRemoveKeepOrder) {
    AttrTreePtr root(attr_tree_new());
    EXPECT_EQ(attr_set(root.get(), "a", "1"), 1) << "the root takes no attributes";
    AttrNode *e = attr_element_add(root.get(), "e");
    EXPECT_EQ(attr_set(e, "a&b", "1"), 1);
    EXPECT_EQ(attr_set(e, "a{", "1"), 1);
    EXPECT_EQ(attr_set(e, "a", nullptr), 1);

    ASSERT_EQ(attr_set(e, "first", "1"), 0);
    ASSERT_EQ(attr_set_int(e, "second", -42), 0);
    ASSERT_EQ(attr_set_double(e, "third", 0.1), 0);
    // Setting an existing name replaces the value in place, so "first" stays at the front instead
    // of moving to the end.
    ASSERT_EQ(attr_set(e, "first", "replaced"), 0);
    EXPECT_EQ(dump(root.get()), "e[first=replaced,second=-42,third=0.1] ");

    const char *v = nullptr;
    EXPECT_EQ(attr_get(e, "missing", &v), 1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(attr_remove(e, "second"), 0);
    EXPECT_EQ(attr_remove(e, "second"), 1);
    EXPECT_EQ(dump(root.get()), "e[first=replaced,third=0.1] ");
    EXPECT_EQ(attr_remove(e, "first"), 0);
    EXPECT_EQ(attr_remove(e, "third"), 0);
    // Both ends of the list must be cleared with the last pair, or a later attr_set() could link
    // to freed memory.
    EXPECT_EQ(e->first_attr, nullptr);
    EXPECT_EQ(e->last_attr, nullptr);
}

TEST(AttrTreeAttributes, StrictNumberConversion) {
    AttrTreePtr root(attr_tree_new());
    AttrNode *e = attr_element_add(root.get(), "e");
    struct Case {
        const char *value;
        bool int_ok;
        int int_value;
        bool double_ok;
        double double_value;
    };
    // Blanks around a number are accepted, any other leftover is not. "99999999999" is too big for
    // an int but fits a double, "1e3" converts only as a double, and "1e999" is beyond both.
    const Case cases[] = {
        {"12  ", true, 12, true, 12},  {" -7\n", true, -7, true, -7},
        {"12a", false, 0, false, 0},   {"", false, 0, false, 0},
        {"2.5", false, 0, true, 2.5},  {"99999999999", false, 0, true, 99999999999.0},
        {"1e3", false, 0, true, 1000}, {"+3", true, 3, true, 3},
        {"1e999", false, 0, false, 0}, {"   ", false, 0, false, 0},
    };
    for (const Case &c : cases) {
        attr_set(e, "v", c.value);
        // 555 is no expected result, so it reveals a failed conversion that still writes to the
        // variable.
        int i = 555;
        double d = 555;
        EXPECT_EQ(attr_get_int(e, "v", &i) == 0, c.int_ok) << c.value;
        EXPECT_EQ(i, c.int_ok ? c.int_value : 555) << c.value;
        EXPECT_EQ(attr_get_double(e, "v", &d) == 0, c.double_ok) << c.value;
        EXPECT_DOUBLE_EQ(d, c.double_ok ? c.double_value : 555) << c.value;
    }
    int i = 1;
    EXPECT_EQ(attr_get_int(e, "absent", &i), 1);
    EXPECT_EQ(i, 1);
}

TEST(AttrTreeBindings, WriteThenReadRecord) {
    int width = 80, height = -3;
    double scale = 1.25;
    // The title has to be on the heap, because reading replaces the pointer and the test releases
    // the result with free().
    char *title = strdup("Book & {co}");
    // A null name ends the table. An entry with a name but a null variable, like "skip", is passed
    // over and the entries after it still count.
    const AttrBinding ints[] = {
        {"width", &width}, {"height", &height}, {"skip", nullptr}, {nullptr, nullptr}};
    const AttrBinding doubles[] = {{"scale", &scale}, {nullptr, nullptr}};
    const AttrBinding strings[] = {{"title", &title}, {nullptr, nullptr}};

    AttrTreePtr root(attr_tree_new());
    AttrNode *e = attr_element_add(root.get(), "rec");
    ASSERT_EQ(attr_bindings_write(e, ints, doubles, strings), 0);
    EXPECT_EQ(attr_pair_find(e, "skip"), nullptr);
    EXPECT_EQ(dump(root.get()), "rec[width=80,height=-3,scale=1.25,title=Book & {co}] ");

    attr_set(e, "height", "tall"); // unconvertible: variable kept, not an error
    // Clearing the variables shows which ones the read fills: width returns to 80, while height
    // stays 0 because "tall" is no number.
    width = height = 0;
    scale = 0;
    free(title);
    title = strdup("old");
    ASSERT_EQ(attr_bindings_read(e, ints, doubles, strings), 0);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 0);
    EXPECT_DOUBLE_EQ(scale, 1.25);
    EXPECT_STREQ(title, "Book & {co}");

    // A missing attribute leaves the string alone; a none string fails the write.
    AttrNode *empty = attr_element_add(root.get(), "empty");
    ASSERT_EQ(attr_bindings_read(empty, nullptr, nullptr, strings), 0);
    EXPECT_STREQ(title, "Book & {co}");
    free(title);
    title = nullptr;
    // A failed write is not rolled back: width is already on the element when the null title makes
    // the call return 1.
    EXPECT_EQ(attr_bindings_write(empty, ints, nullptr, strings), 1);
    EXPECT_NE(attr_pair_find(empty, "width"), nullptr) << "ints come first";
    EXPECT_EQ(attr_bindings_write(nullptr, ints, doubles, strings), 1);
    EXPECT_EQ(attr_bindings_read(nullptr, ints, doubles, strings), 1);
}

TEST(AttrTreeEscapes, EscapeAndUnescape) {
    // The second argument decides whether quotes are escaped. Ampersands and braces are escaped
    // either way.
    char *e = attr_escape("a\"b&c{d}e", 1);
    EXPECT_STREQ(e, "a&quot;b&amp;c&ocb;d&ccb;e");
    free(e);
    e = attr_escape("a\"b&c{d}", 0);
    EXPECT_STREQ(e, "a\"b&amp;c&ocb;d&ccb;");
    free(e);

    struct Case {
        std::string span;
        std::string decoded;
    };
    // Decoding is a single pass: "&amp;quot;" becomes "&quot;" and is not decoded again. A
    // sequence without its semicolon stays as it is, so "&ocb&ccb;" yields "&ocb}".
    const Case cases[] = {
        {"&quot;&quot;", "\"\""},
        {"&amp;quot;", "&quot;"},
        {"&amp", "&amp"}, // cut at the span's end: not a whole sequence
        {"a & b &x; &ocb&ccb;", "a & b &x; &ocb}"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char *d = attr_unescape(c.span.data(), long(c.span.size()));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(d), c.decoded) << c.span;
        free(d);
    }
    // Only the given length is looked at.
    char *d = attr_unescape("&quot;", 3);
    EXPECT_STREQ(d, "&qu");
    free(d);
    EXPECT_EQ(attr_escape(nullptr, 1), nullptr);
}

TEST(AttrTreeWriter, FlagsShapeTheText) {
    AttrTreePtr root(attr_tree_new());
    AttrNode *a = attr_element_add(root.get(), "a");
    attr_set(a, "k", "v");
    attr_text_add(a, "t1");
    attr_text_add(a, "t2");
    attr_text_add(a, "t3");
    AttrNode *b = attr_element_add(a, "b");
    attr_set(b, "x", "1");
    // The text contains the comment's own end mark. The writer turns the star into a space, giving
    // "note  / here", since the comment would otherwise end early when read back.
    attr_comment_add(root.get(), "note */ here");

    // Flag 2 breaks lines and flag 1 indents them with tabs, so 3 does both. Starting the root at
    // depth -1 puts its children at depth 0 without a tab and their children at depth 1 with one.
    EXPECT_EQ(write_to_string(root.get(), -1, 3), "{ a k=\"v\"\n"
                                                  "\t\"t1\" \"t2\" \"t3\"\n"
                                                  "\t{ b x=\"1\" }\n"
                                                  "}\n"
                                                  "/*note  / here*/\n");
    // Adding flag 4 gives each text its own line; without it neighbouring texts share one.
    EXPECT_EQ(write_to_string(root.get(), -1, 7), "{ a k=\"v\"\n"
                                                  "\t\"t1\"\n"
                                                  "\t\"t2\"\n"
                                                  "\t\"t3\"\n"
                                                  "\t{ b x=\"1\" }\n"
                                                  "}\n"
                                                  "/*note  / here*/\n");
    EXPECT_EQ(write_to_string(root.get(), -1, 2), "{ a k=\"v\"\n"
                                                  "\"t1\" \"t2\" \"t3\"\n"
                                                  "{ b x=\"1\" }\n"
                                                  "}\n"
                                                  "/*note  / here*/\n");
    // With no flags there is not even a space between neighbouring texts, so the reader must be
    // able to split "t1""t2" at the quotes alone.
    EXPECT_EQ(write_to_string(root.get(), -1, 0),
              "{ a k=\"v\" \"t1\"\"t2\"\"t3\"{ b x=\"1\" }}/*note  / here*/");
    // A non-root node starts at the depth given.
    EXPECT_EQ(write_to_string(b, 1, 3), "\t{ b x=\"1\" }\n");
}

TEST(AttrTreeReader, RoundTripOfEveryFlagCombination) {
    AttrTreePtr root(attr_tree_new());
    AttrNode *a = attr_element_add(root.get(), "a");
    // The value holds every character that has an escape, and doubled quotes at its end, right
    // before the closing quote.
    attr_set(a, "v", "q\"a&b{c}d\"\"");
    attr_set(a, "lines", "one\ntwo\n");
    attr_text_add(a, "x\"y\"\"z");
    // This text looks like an escape but must come back as the same five characters, which works
    // only if its ampersand is escaped on writing.
    attr_text_add(a, "&amp;");
    attr_comment_add(a, "c");
    attr_element_add(attr_element_add(a, "in\xc3\xa9"), "deep");
    attr_element_add(root.get(), "tail");
    const std::string expected = dump(root.get());
    // The values 0 to 7 cover every mix of the three layout flags. Layout must not change the
    // tree, so one expected dump serves them all.
    for (int flags = 0; flags < 8; flags++) {
        Parsed p = parse(write_to_string(root.get(), -1, flags));
        EXPECT_EQ(p.errors, 0) << flags;
        EXPECT_EQ(dump(p.root.get()), expected) << flags;
    }
}

struct ReaderCase {
    const char *text;
    const char *tree;
    int errors;
};

TEST(AttrTreeReader, MalformedConstructsAndErrorCounts) {
    const ReaderCase cases[] = {
        {"{ a }", "a ", 0},
        {"{a x=\"1\"y=\"2\"}", "a[x=1,y=2] ", 0},
        {"{ a x = \"1\" x=\"3\" }", "a[x=3] ", 0},
        {"{ a { b \"t\" ", "a(b(\"t\" ) ) ", 0}, // never closed: closed implicitly
        {"{ a } } { b }", "a ", 1},              // stray closing brace ends it
        {"}", "", 1},
        {"{ a } word { b }", "a ", 0}, // bare word stops, no error
        {"{ } { b }", "", 2},          // missing name: goes on at the brace, a stray one
        {"{ a { } { b }", "a b ", 1},  // the brace after the missing name closes a
        {"{ \"t\"", "\"t\" ", 1},      // name missing, then the text
        {"\"\" \"x\"", "\"x\" ", 1},   // empty text
        {"\"abc", "\"abc\" ", 1},      // unterminated text
        {"{ a \"", "a ", 1},           // unterminated, nothing left
        {"/* one */ /**/ { a }", "/* one */ /**/ a ", 0},
        {"{ a } /* open", "a ", 2}, // unterminated comment
        {"/*/", "", 2},
        {"{ a } / { b }", "a ", 0}, // lone slash stops, no error
        {"{ a x }", "a ", 1},       // attribute without value
        {"{ a k=\"1\" x= }", "a[k=1] ", 1},
        {"{ a x=\"unterminated }", "a ", 1},
        {"{ a x=1 }", "a ", 1},
        {"  \t\r\n", "", 0},
        {"{ a } {{ b }", "a b ", 1}, // "{" is not a name character
    };
    for (const ReaderCase &c : cases) {
        Parsed p = parse(c.text);
        // Malformed text still yields a tree; only the error count tells it apart.
        ASSERT_NE(p.root, nullptr) << c.text;
        EXPECT_EQ(dump(p.root.get()), c.tree) << c.text;
        EXPECT_EQ(p.errors, c.errors) << c.text;
    }
}

TEST(AttrTreeReader, LastByteIsTheTerminatorAndRootsCanBeExtended) {
    // Without a trailing line feed the final brace is the borrowed byte and is not read.
    std::string text = "{ a }{ b }";
    Parsed p;
    // Here the text is passed without an added byte. The unread final brace costs nothing, because
    // b is closed implicitly at the end.
    p.root.reset(attr_tree_parse(nullptr, text.data(), long(text.size()), &p.errors));
    EXPECT_EQ(dump(p.root.get()), "a b ");
    EXPECT_EQ(text, "{ a }{ b }");

    char more[] = "{ c }\n";
    // Subtracting 1 drops the array's zero byte, so the line feed is the last of the 6 bytes
    // passed. With an existing root the new nodes are appended and that same root is returned, so
    // the result must not be given to a second owner.
    EXPECT_EQ(attr_tree_parse(p.root.get(), more, long(sizeof more - 1), nullptr), p.root.get());
    EXPECT_EQ(dump(p.root.get()), "a b c ");

    EXPECT_EQ(attr_tree_parse(nullptr, nullptr, 5, nullptr), nullptr);
    EXPECT_EQ(attr_tree_parse(nullptr, more, 0, nullptr), nullptr);
    // A one-byte buffer holds only the terminator: an empty tree.
    AttrTreePtr one(attr_tree_parse(nullptr, more, 1, nullptr));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->first_child, nullptr);
}

TEST(AttrTreeReader, HostileInputsStayBounded) {
    const size_t n = 200000;
    // Deep nesting: freeing and writing must not recurse per level.
    std::string deep;
    for (size_t i = 0; i < n; i++) {
        deep += "{ a ";
    }
    Parsed p = parse(deep);
    EXPECT_EQ(p.errors, 0);
    size_t depth = 0;
    // Each level has a single child, so a plain loop can count them. dump() would need 200000
    // nested calls here.
    for (const AttrNode *c = p.root->first_child; c != nullptr; c = c->first_child) {
        depth++;
    }
    EXPECT_EQ(depth, n);
    std::string written = write_to_string(p.root.get(), -1, 0);
    // "{ a " per level with children, "{ a }" for the innermost, one "}" per other close.
    EXPECT_EQ(written.size(), 5 * n);
    p.root.reset();

    // Many closing braces, many attributes with the same name, a long unterminated text.
    Parsed closes = parse(std::string(n, '}'));
    // Reading stops at the first stray brace, so 200000 of them still count as one error.
    EXPECT_EQ(closes.errors, 1);
    std::string attrs = "{ a";
    for (size_t i = 0; i < n; i++) {
        attrs += " k=\"" + std::to_string(i) + "\"";
    }
    Parsed dup = parse(attrs);
    // Each repeat replaces the value before it, leaving one pair with the last number, 199999.
    EXPECT_EQ(dump(dup.root.get()), "a[k=" + std::to_string(n - 1) + "] ");
    Parsed quote = parse("\"" + std::string(n, 'x'));
    EXPECT_EQ(quote.errors, 1);
    // The missing closing quote costs an error but no text: all 200000 characters are kept.
    EXPECT_EQ(strlen(quote.root->first_child->name), n);

    // Zero bytes inside the buffer end the text there.
    std::string zero("{ a }\0{ b }", 11);
    // The string was built with an explicit length of 11, 5 + 1 + 5, because construction from a
    // plain literal would have stopped at the zero byte and left out b.
    Parsed z = parse(zero);
    EXPECT_EQ(dump(z.root.get()), "a ");
}

class AttrTreeFiles : public ::testing::Test {
protected:
    // HOME must be set, since a std::string can't be built from a null pointer. The tests of this
    // fixture share the one file name, so they must not run at the same time.
    std::string path = std::string(getenv("HOME")) + "/attr_tree_file.txt";
    // This runs even when an ASSERT leaves the test body early, so no file is left for the next
    // test.
    void TearDown() override { remove(path.c_str()); }
};

TEST_F(AttrTreeFiles, SaveAndLoadPlainAndGzip) {
    AttrTreePtr root(attr_tree_new());
    AttrNode *a = attr_element_add(root.get(), "a");
    attr_set(a, "k", "{\"v\"}");
    attr_text_add(a, "text");
    const std::string expected = dump(root.get());

    // Both rounds use the same path, so the second save must replace the plain file completely.
    for (int save_flags : {0, int(ATTR_SAVE_GZIP)}) {
        ASSERT_EQ(attr_tree_save(root.get(), path.c_str(), 3, save_flags), 0);
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take every byte as it is, blanks included, which the exact
        // comparison needs. The extra parentheses keep the line from being parsed as a function
        // declaration.
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (save_flags == 0) {
            EXPECT_EQ(raw, "{ a k=\"&ocb;&quot;v&quot;&ccb;\"\n\t\"text\"\n}\n");
        } else {
            ASSERT_GE(raw.size(), 2u);
            // These two bytes open every gzip file.
            EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1F);
            EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8B);
        }
        int errors = -1, compressed = -1;
        // The loader is not told about the compression; it has to find out from the file and
        // report it through the last argument.
        AttrTreePtr back(attr_tree_load(nullptr, path.c_str(), &errors, &compressed));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(compressed, save_flags == ATTR_SAVE_GZIP ? 1 : 0);
        EXPECT_EQ(dump(back.get()), expected);
    }
}

TEST_F(AttrTreeFiles, LoadReadsTheFinalByteAndReportsMissingFiles) {
    {
        // The inner block closes the stream, so the bytes have reached the file before it is
        // loaded.
        std::ofstream out(path, std::ios::binary);
        out << "{ a }{ b }"; // no trailing line feed
    }
    AttrTreePtr t(attr_tree_load(nullptr, path.c_str(), nullptr, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dump(t.get()), "a b ");
    EXPECT_EQ(attr_tree_load(nullptr, (path + ".missing").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(attr_tree_save(t.get(), "/nonexistent-dir/x.txt", 3, 0), 1);
}

TEST_F(AttrTreeFiles, CorruptGzipLoadsAsRawBytes) {
    // Gzip magic with a trailer promising far more than the file holds.
    std::string junk = "\x1f\x8b";
    junk += std::string(30, 'z');
    // A gzip file ends with its unpacked size in four bytes, lowest first. These read as
    // 2147483647, while the whole file is 36 bytes long, so the size can't be relied on for an
    // allocation.
    junk += "\xff\xff\xff\x7f";
    {
        std::ofstream out(path, std::ios::binary);
        out << junk;
    }
    int errors = -1, compressed = -1;
    AttrTreePtr t(attr_tree_load(nullptr, path.c_str(), &errors, &compressed));
    ASSERT_NE(t, nullptr);
    // A failed unpacking is no load failure: the bytes are parsed as they stand and reported as
    // not compressed. They start with nothing the reader knows, so the tree exists but is empty.
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(t->first_child, nullptr);
}

} // namespace
