// One-page schemas through zelkor_xml2bin on offline expanders: the road of static pages (interface codes 5
// and 6 with Product "Ostrel") against images worked out by hand from the region format, and the road of
// dynamic pages (code 6, Product "Quenza") against the images it gives for the same schemas.
#include "offlineRoads.h"

#include <gtest/gtest.h>

#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using namespace configtest;

using Bytes = std::vector<uint8_t>;

const Bytes REGION_HEADER = {0xF9, 0x04, 0x10, 0x08, 0xFF, 0xFF, 0x00, 0x01};

Bytes image(const Bytes& pages) {
    Bytes whole = REGION_HEADER;
    whole.insert(whole.end(), pages.begin(), pages.end());
    return whole;
}

// The page of onepage/walk.xsd with every field set, as walk_values gives it.
const Bytes WALK_IMAGE =
    image({0xF9, 0x43, 0xFF, 0xFF, 0x10, 0x00, 0xA0, 0x12, // 10+A0+12+11+22+33+A5+77+44+55+66 = 343 -> 43
           0x11,                                           // x1
           0x22,                                           // y
           0x33,                                           // x2
           0xA5, 0x00,                                     // bits, a WORD: b1 5 in bits 0-3, b2 A in bits 4-7
           0x77,                                           // spare, NAME "Reserved"
           0x44, 0x55,                                     // cg_a: g1, g2
           0x66,                                           // z
           0x00, 0x00, 0x00});                             // padding: 4 + 9 bytes to 16

struct OnePage {
    const char* user;          // fixture onepage/<user>.xml, of schema onepage/<schema>.xsd
    const char* schema;
    Bytes staticImage;         // empty: the conversion is refused
    const char* refusal;       // what the refused conversion prints
    Bytes dynamicImage;        // empty: the dynamic road is not pinned for this schema, or refuses
    const char* dynamicRefusal = nullptr; // what the road of dynamic pages prints when it refuses
};

// Page headers: flags F9, the checksum (the 8-bit sum of length, id and data bytes), FF FF, the length
// (4 + data bytes, little-endian) and the page id (little-endian). Fields are BYTEs of LENGTH 1 in schema
// order; zero bytes pad the data to a multiple of 4 with the length field.
const OnePage CASES[] = {
    {"repeat_one", "repeat",
     image({0xF9, 0x37, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, // 08+00+10+0A+01+11+03+00 = 37
            0x01,                                           // lead, default
            0x11,                                           // rep: its one place, the user's value
            0x03,                                           // tail, default
            0x00}),                                         // padding
     nullptr, image({0xF9, 0x37, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, 0x01, 0x11, 0x03, 0x00})},
    {"repeat_none", "repeat",
     image({0xF9, 0xA5, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, // 08+10+0A+01+7F+03 = A5
            0x01,                                           // lead
            0x7F,                                           // rep, default (maxOccurs 2 is not a second place)
            0x03,                                           // tail
            0x00}),
     nullptr, image({0xF9, 0x24, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, 0x01, 0x7F, 0x7F, 0x03})},
    {"repeat_two", "repeat", {}, "\nERROR : More \"rep\" elements than page \"rpage\" declares.\n",
     image({0xF9, 0x59, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, 0x01, 0x11, 0x22, 0x03})},
    // Every alternative of a choice has its place on every road: the chosen one with the user's value, the
    // other with its default.
    {"choice_a", "choice",
     image({0xF9, 0x14, 0xFF, 0xFF, 0x08, 0x00, 0x20, 0x0B, // 08+20+0B+01+22+BB+03 = 114 -> 14
            0x01,                                           // lead
            0x22,                                           // altA, chosen
            0xBB,                                           // altB, not chosen: its default
            0x03}),                                         // tail; 4 + 4 bytes need no padding
     nullptr,
     image({0xF9, 0x14, 0xFF, 0xFF, 0x08, 0x00, 0x20, 0x0B, // 08+20+0B+01+22+BB+03 = 114 -> 14
            0x01, 0x22, 0xBB, 0x03})},                      // lead, altA chosen, altB default, tail
    {"choice_b", "choice",
     image({0xF9, 0x03, 0xFF, 0xFF, 0x08, 0x00, 0x20, 0x0B, // 08+20+0B+01+AA+22+03 = 103 -> 03
            0x01,                                           // lead
            0xAA,                                           // altA, not chosen: its default
            0x22,                                           // altB, chosen
            0x03}),                                         // tail
     nullptr,
     image({0xF9, 0x03, 0xFF, 0xFF, 0x08, 0x00, 0x20, 0x0B, // 08+20+0B+01+AA+22+03 = 103 -> 03
            0x01, 0xAA, 0x22, 0x03})},                      // lead, altA default, altB chosen, tail
    {"group_one", "group",
     image({0xF9, 0xA8, 0xFF, 0xFF, 0x08, 0x00, 0x30, 0x0C, // 08+30+0C+01+11+6F+E3 = 1A8 -> A8
            0x01,                                           // g_lead
            0x11, 0x6F,                                     // cg_a: g_f given, g_h default
            0xE3}),                                         // g_tail, default
     nullptr, image({0xF9, 0xA8, 0xFF, 0xFF, 0x08, 0x00, 0x30, 0x0C, 0x01, 0x11, 0x6F, 0xE3})},
    {"group_tail", "group",
     image({0xF9, 0xC8, 0xFF, 0xFF, 0x08, 0x00, 0x30, 0x0C, // 08+30+0C+01+11+6F+03 = C8
            0x01,                                           // g_lead
            0x11, 0x6F,                                     // cg_a
            0x03}),                                         // g_tail: the page's, given after the group
     nullptr, image({0xF9, 0xC8, 0xFF, 0xFF, 0x08, 0x00, 0x30, 0x0C, 0x01, 0x11, 0x6F, 0x03})},
    {"group_two", "group",
     image({0xF9, 0x3D, 0xFF, 0xFF, 0x0C, 0x00, 0x30, 0x0C, // 0C+30+0C+01+11+6F+22+6F+E3 = 33D -> 3D
            0x01,                                           // g_lead
            0x11, 0x6F,                                     // first cg_a: g_f 11, g_h default
            0x22, 0x6F,                                     // second cg_a: g_f 22, g_h default
            0xE3,                                           // g_tail, default
            0x00, 0x00}),                                   // padding: 4 + 6 bytes to 12
     nullptr,
     image({0xF9, 0x3D, 0xFF, 0xFF, 0x0C, 0x00, 0x30, 0x0C, 0x01, 0x11, 0x6F, 0x22, 0x6F, 0xE3, 0x00, 0x00})},
    // b's attributes are fixed by a restriction inside simpleContent: it is a BYTE of LENGTH 2 like any
    // field whose extension fixes them, and both roads give the same page.
    {"restriction_given", "restriction",
     image({0xF9, 0xDC, 0xFF, 0xFF, 0x08, 0x00, 0x40, 0x0D, // 08+40+0D+01+C2+C1+03 = 1DC -> DC
            0x01,                                           // lead, default
            0xC2, 0xC1,                                     // b: the text C1C2 as one number, low byte first
            0x03}),                                         // tail, default
     nullptr, image({0xF9, 0xDC, 0xFF, 0xFF, 0x08, 0x00, 0x40, 0x0D, 0x01, 0xC2, 0xC1, 0x03})},
    // Each further pass of the group's choice starts at the group alternative and goes on over the
    // alternatives after it: every group is followed by its own copy of "other".
    {"groupchoice_two", "groupchoice",
     image({0xF9, 0x7A, 0xFF, 0xFF, 0x0C, 0x00, 0x50, 0x0E, // 0C+50+0E+01+11+EE+22+EE = 27A -> 7A
            0x01,                                           // lead, default
            0x11,                                           // first cg_a: x
            0xEE,                                           // other, default
            0x22,                                           // second cg_a: x
            0xEE,                                           // other again, default
            0x00, 0x00, 0x00}),                             // padding: 4 + 5 bytes to 12
     nullptr, {}},
    // FORMAT="Dec" without a value: the schema's default, hexadecimal like every default, is the value;
    // a value the user gives in decimal is converted.
    {"decdefault_marked", "decdefault",
     image({0xF9, 0x05, 0xFF, 0xFF, 0x08, 0x00, 0x60, 0x0F, // 08+60+0F+10+7F+FF = 205 -> 05
            0x10,                                           // d10: default 10, not decimal ten
            0x7F,                                           // d7f: default 7F
            0xFF,                                           // dgiven: decimal 255
            0x00}),                                         // padding
     nullptr, {}},
    // The page and one of its fields are declared by reference: each stands for the global declaration it
    // names, and the user's value for the field is written.
    {"reference_given", "reference",
     image({0xF9, 0x03, 0xFF, 0xFF, 0x08, 0x00, 0x70, 0x10, // 08+70+10+01+77+03 = 103 -> 03
            0x01,                                           // lead, default
            0x77,                                           // shared: the user's value
            0x03,                                           // tail, default
            0x00}),                                         // padding
     nullptr, {}},
    {"reference_none", "reference",
     image({0xF9, 0xE1, 0xFF, 0xFF, 0x08, 0x00, 0x70, 0x10, // 08+70+10+01+55+03 = E1
            0x01,                                           // lead
            0x55,                                           // shared: the global declaration's default
            0x03,                                           // tail
            0x00}),                                         // padding
     nullptr, {}},
    // The restriction of restriction_given with a facet before its attribute declarations: the facet is
    // passed over and the page is the same, byte for byte.
    {"facet_given", "facet",
     image({0xF9, 0xDC, 0xFF, 0xFF, 0x08, 0x00, 0x40, 0x0D, // 08+40+0D+01+C2+C1+03 = 1DC -> DC
            0x01,                                           // lead, default
            0xC2, 0xC1,                                     // b: the text C1C2 as one number, low byte first
            0x03}),                                         // tail, default
     nullptr, image({0xF9, 0xDC, 0xFF, 0xFF, 0x08, 0x00, 0x40, 0x0D, 0x01, 0xC2, 0xC1, 0x03})},
    // Annotations first in every kind of declaration the walk goes through, a restriction's enumeration
    // after its annotation and a restriction's local simple type before its attributes: each field is a
    // BYTE as without them. Every road gives the choice's two alternatives their places.
    {"annotated_given", "annotated",
     image({0xF9, 0x79, 0xFF, 0xFF, 0x10, 0x00, 0x90, 0x13, // 10+90+13+11+C2+C1+CC+5F+DD+EE+A5+AA+BA+33 = 779 -> 79
            0x11,                                           // lead
            0xC2, 0xC1,                                     // b, after its maxLength facet
            0xCC,                                           // c, after its annotation and enumerations
            0x5F,                                           // s, after its local simple type
            0xDD,                                           // d: element, type, content, extension annotated
            0xEE,                                           // e: of a named type that begins with an annotation
            0xA5,                                           // bits: a container, lo 5 in bits 0-3, hi A in 4-7
            0xAA,                                           // altA, not chosen: its default
            0xBA,                                           // altB, chosen
            0x33,                                           // tail
            0x00}),                                         // padding: 4 + 11 bytes to 16
     nullptr,
     image({0xF9, 0x79, 0xFF, 0xFF, 0x10, 0x00, 0x90, 0x13, // 10+90+13+11+C2+C1+CC+5F+DD+EE+A5+AA+BA+33 = 779 -> 79
            0x11, 0xC2, 0xC1, 0xCC, 0x5F, 0xDD, 0xEE, 0xA5, // lead to bits as above
            0xAA, 0xBA,                                     // altA default, altB chosen
            0x33,                                           // tail
            0x00})},                                        // padding: 4 + 11 bytes to 16
    // Documentation before a declaration's content changes no byte on any road: the container's
    // declaration holds an annotation before its complex type, the second page's type one before its
    // sequence.
    {"documented_none", "documented",
     image({0xF9, 0x8F, 0xFF, 0xFF, 0x08, 0x00, 0xB0, 0x14, // 08+B0+14+C3 = 18F -> 8F
            0xC3,                                           // fl: klo default 3 in bits 0-3, khi default C in 4-7
            0x00, 0x00, 0x00}),                             // padding: 4 + 1 byte to 8
     nullptr, image({0xF9, 0x8F, 0xFF, 0xFF, 0x08, 0x00, 0xB0, 0x14, 0xC3, 0x00, 0x00, 0x00})},
    {"documented_khi", "documented",
     image({0xF9, 0x1F, 0xFF, 0xFF, 0x08, 0x00, 0xB0, 0x14, // 08+B0+14+53 = 11F -> 1F
            0x53,                                           // fl: klo default 3 in bits 0-3, khi 5 in 4-7
            0x00, 0x00, 0x00}),                             // padding
     nullptr, image({0xF9, 0x1F, 0xFF, 0xFF, 0x08, 0x00, 0xB0, 0x14, 0x53, 0x00, 0x00, 0x00})},
    {"documented_typed", "documented",
     image({0xF9, 0x2A, 0xFF, 0xFF, 0x08, 0x00, 0xC0, 0x15, // 08+C0+15+11+3C = 12A -> 2A
            0x11,                                           // ta, given
            0x3C,                                           // tb, default
            0x00, 0x00}),                                   // padding: 4 + 2 bytes to 8
     nullptr, image({0xF9, 0x2A, 0xFF, 0xFF, 0x08, 0x00, 0xC0, 0x15, 0x11, 0x3C, 0x00, 0x00})},
    {"walk_values", "walk", WALK_IMAGE, nullptr, {}},
    // FORMAT="Dec" converts decimal text on the five number types only; text, a byte string and an
    // address take the text as written.
    {"decimal_marked", "decimal",
     image({0xF9, 0xEC, 0xFF, 0xFF, 0x18, 0x00, 0x80, 0x11, // 18+80+11+A3+5A+0B+1FE+03+3A = 3EC -> EC
            0x31, 0x32, 0x20, 0x20,                         // n: CHAR of 4, "12" blank padded
            0x02, 0x58,                                     // s: ByteString 0258 in text order
            0x0A, 0x00, 0x00, 0x01,                         // ip: 10.0.0.1
            0xFF, 0xFF,                                     // w: WORD, decimal 65535
            0x02, 0x01,                                     // ba: ByteArray of 2, decimal 258 = 0102, low first
            0x3A, 0x00, 0x00, 0x00,                         // bits: lo decimal 10 = A in bits 0-3, hi 3 in 4-7
            0x00, 0x00}),                                   // padding: 4 + 18 bytes to 24
     nullptr, image({0xF9, 0xEC, 0xFF, 0xFF, 0x18, 0x00, 0x80, 0x11, 0x31, 0x32, 0x20, 0x20, 0x02, 0x58, 0x0A, 0x00,
                     0x00, 0x01, 0xFF, 0xFF, 0x02, 0x01, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00})},
    // A field whose base is a simple type that names no data type (a pattern of xs:string, an xs:token) is
    // of the TYPE its declaration fixes, on every road.
    {"hexbase_given", "hexbase",
     image({0xF9, 0x27, 0xFF, 0xFF, 0x08, 0x00, 0xD0, 0x16, // 08+D0+16+A0+3C+5D = 227 -> 27
            0xA0,                                           // a, default
            0x3C,                                           // h: base hexByte, TYPE BYTE
            0x5D,                                           // t: base tokenByte, TYPE BYTE
            0x00}),                                         // padding: 4 + 3 bytes to 8
     nullptr, image({0xF9, 0x27, 0xFF, 0xFF, 0x08, 0x00, 0xD0, 0x16, 0xA0, 0x3C, 0x5D, 0x00})},
    // A field of an anonymous simple type restricting BYTE: the road of dynamic pages takes that base as
    // its type; the road of static pages names a field by its TYPE declaration only, and this one has none.
    {"anonymous_given", "anonymous", {}, "\nERROR : No data type is declared for element \"s\" in page \"apage\".\n",
     image({0xF9, 0x95, 0xFF, 0xFF, 0x08, 0x00, 0xE0, 0x17, // 08+E0+17+B0+34+B2 = 295 -> 95
            0xB0,                                           // b0, default
            0x34,                                           // s, of the base BYTE
            0xB2,                                           // b2, default
            0x00})},                                        // padding
    // A field typed only by z:Type="WORD": the road of dynamic pages reads a type attribute in any case and
    // namespace; the road of static pages finds no TYPE declaration.
    {"ztype_given", "ztype", {}, "\nERROR : No data type is declared for element \"w\" in page \"zpage\".\n",
     image({0xF9, 0x97, 0xFF, 0xFF, 0x08, 0x00, 0xF0, 0x18, // 08+F0+18+0F+CD+AB = 297 -> 97
            0x0F,                                           // f, default
            0xCD, 0xAB,                                     // w: the WORD ABCD, low byte first
            0x00})},                                        // padding
    // A field of no data type at all (its base a pattern of xs:string, no TYPE declared) is refused on
    // every road.
    {"untyped_given", "untyped", {}, "\nERROR : No data type is declared for element \"u\" in page \"upage\".\n", {},
     "\nERROR : No data type is declared for element \"u\" in page \"upage\".\n"},
    // A field of a named type restricting a named extension of BYTE: BYTE, with the restriction's LENGTH 2.
    {"typechain_given", "typechain",
     image({0xF9, 0x75, 0xFF, 0xFF, 0x08, 0x00, 0x02, 0x1A, // 08+02+1A+01+B0+A0 = 175 -> 75
            0x01,                                           // lead, default
            0xB0, 0xA0,                                     // rb: the text A0B0 as one number, low byte first
            0x00}),                                         // padding
     nullptr, image({0xF9, 0x75, 0xFF, 0xFF, 0x08, 0x00, 0x02, 0x1A, 0x01, 0xB0, 0xA0, 0x00})},
    // The page and its middle field declared by reference, on every road.
    {"globalref_given", "globalref",
     image({0xF9, 0x7F, 0xFF, 0xFF, 0x08, 0x00, 0x03, 0x1B, // 08+03+1B+01+55+03 = 7F
            0x01,                                           // lead
            0x55,                                           // gshared: the user's value
            0x03,                                           // tail, default
            0x00}),                                         // padding
     nullptr, image({0xF9, 0x7F, 0xFF, 0xFF, 0x08, 0x00, 0x03, 0x1B, 0x01, 0x55, 0x03, 0x00})},
    {"globalref_none", "globalref",
     image({0xF9, 0xA1, 0xFF, 0xFF, 0x08, 0x00, 0x03, 0x1B, // 08+03+1B+01+77+03 = A1
            0x01,                                           // lead, given as its default
            0x77,                                           // gshared: the global declaration's default
            0x03,                                           // tail
            0x00}),                                         // padding
     nullptr, image({0xF9, 0xA1, 0xFF, 0xFF, 0x08, 0x00, 0x03, 0x1B, 0x01, 0x77, 0x03, 0x00})},
    // Sequences nested in the page's sequence give the bytes of one flat sequence, on every road.
    {"nested_given", "nested",
     image({0xF9, 0xC6, 0xFF, 0xFF, 0x08, 0x00, 0x04, 0x1C, // 08+04+1C+0A+BB+CC+0D = 1C6 -> C6
            0x0A,                                           // sa, default
            0xBB,                                           // sb, in the nested sequence
            0xCC,                                           // sc, in the sequence nested in that one
            0x0D}),                                         // sd, default; 4 + 4 bytes need no padding
     nullptr, image({0xF9, 0xC6, 0xFF, 0xFF, 0x08, 0x00, 0x04, 0x1C, 0x0A, 0xBB, 0xCC, 0x0D})},
    // A choice whose first alternative is a sequence: the sequence's byte has its place, then the other
    // alternative's, on every road.
    {"choicenest_given", "choicenest",
     image({0xF9, 0xEF, 0xFF, 0xFF, 0x08, 0x00, 0x06, 0x1E, // 08+06+1E+01+BB+04+03 = EF
            0x01,                                           // a, default
            0xBB,                                           // b, in the sequence alternative
            0x04,                                           // d, the other alternative: its default
            0x03}),                                         // c, default; 4 + 4 bytes need no padding
     nullptr,
     image({0xF9, 0xEF, 0xFF, 0xFF, 0x08, 0x00, 0x06, 0x1E, // 08+06+1E+01+BB+04+03 = EF
            0x01, 0xBB, 0x04, 0x03})},                      // a, b, d, c as above
    // Pages whose declaration holds content no walk places: a reference to a model group, an xs:all, a
    // complexContent. Each road refuses such a page when the user gives it, whether or not the user gives a
    // field inside that content; a document that gives only another page of the schema converts.
    {"unplaced_other", "unplaced",
     image({0xF9, 0x88, 0xFF, 0xFF, 0x08, 0x00, 0x07, 0x1F, // 08+07+1F+5A = 88
            0x5A,                                           // z
            0x00, 0x00, 0x00}),                             // padding: 4 + 1 byte to 8
     nullptr,
     image({0xF9, 0x88, 0xFF, 0xFF, 0x08, 0x00, 0x07, 0x1F, // 08+07+1F+5A = 88
            0x5A, 0x00, 0x00, 0x00})},                      // z, padding
    {"unplaced_group", "unplaced", {}, "\nERROR : Group \"pair\" in page \"grppage\" is not supported.\n", {},
     "\nERROR : Group \"pair\" in page \"grppage\" is not supported.\n"},
    {"unplaced_grouplead", "unplaced", {}, "\nERROR : Group \"pair\" in page \"grppage\" is not supported.\n", {},
     "\nERROR : Group \"pair\" in page \"grppage\" is not supported.\n"},
    {"unplaced_all", "unplaced", {}, "\nERROR : Content \"all\" in page \"allpage\" is not supported.\n", {},
     "\nERROR : Content \"all\" in page \"allpage\" is not supported.\n"},
    // A model group that is an alternative of a choice is refused where the page holds it.
    {"unplaced_choicegroup", "unplaced", {}, "\nERROR : Group \"pair\" in page \"chopage\" is not supported.\n", {},
     "\nERROR : Group \"pair\" in page \"chopage\" is not supported.\n"},
    {"unplaced_derived", "unplaced", {}, "\nERROR : Content \"complexContent\" in page \"derpage\" is not supported.\n",
     {}, "\nERROR : Content \"complexContent\" in page \"derpage\" is not supported.\n"},
    // Elements of other namespaces, which the page's and the container's wildcards let through, have no
    // declaration: every road refuses them where it would have left them out.
    {"wildcard_none", "wildcard",
     image({0xF9, 0x9F, 0xFF, 0xFF, 0x08, 0x00, 0x0B, 0x23, // 08+0B+23+11+55+03 = 9F
            0x11,                                           // lead
            0x55,                                           // box: x, its one field
            0x03,                                           // tail, default
            0x00}),                                         // padding: 4 + 3 bytes to 8
     nullptr,
     image({0xF9, 0x9F, 0xFF, 0xFF, 0x08, 0x00, 0x0B, 0x23, // 08+0B+23+11+55+03 = 9F
            0x11, 0x55, 0x03, 0x00})},                      // lead, box's x, tail, padding
    {"wildcard_page", "wildcard", {}, "\nERROR : Element \"extra\" has no place in page \"anypage\".\n", {},
     "\nERROR : Element \"extra\" has no place in page \"anypage\".\n"},
    {"wildcard_box", "wildcard", {}, "\nERROR : Element \"extra\" has no place in page \"anypage\".\n", {},
     "\nERROR : Element \"extra\" has no place in page \"anypage\".\n"},
    // A page declared inside a model group that MANUFACTURING refers to is found by no road: each refuses
    // it when the user gives it; the page MANUFACTURING declares itself converts.
    {"rootgroup_other", "rootgroup",
     image({0xF9, 0x92, 0xFF, 0xFF, 0x08, 0x00, 0x0C, 0x24, // 08+0C+24+5A = 92
            0x5A,                                           // z
            0x00, 0x00, 0x00}),                             // padding: 4 + 1 byte to 8
     nullptr,
     image({0xF9, 0x92, 0xFF, 0xFF, 0x08, 0x00, 0x0C, 0x24, // 08+0C+24+5A = 92
            0x5A, 0x00, 0x00, 0x00})},                      // z, padding
    {"rootgroup_given", "rootgroup", {},
     "\nERROR : Page \"inpage\" is not found: Group \"morepages\" in MANUFACTURING is not supported.\n", {},
     "Invalid Xml File.\nPage inpage not found in XSD file.\n"},
    // Entries 0 and 2 of a repeated field: the road of dynamic pages writes entry 1 with its default
    // between them; the road of static pages has one place for the field.
    {"indexed_given", "indexed", {}, "\nERROR : More \"rep\" elements than page \"xpage\" declares.\n",
     image({0xF9, 0xED, 0xFF, 0xFF, 0x08, 0x00, 0x05, 0x1D, // 08+05+1D+11+7F+33 = ED
            0x11,                                           // rep INDEX 0
            0x7F,                                           // rep INDEX 1, default
            0x33,                                           // rep INDEX 2
            0x00})},                                        // padding
    // Entries without INDEX take the entries of the repeated field in their order on the road of dynamic
    // pages: the first entry 0, the second entry 1; entry 2, above the last one given, is left out as for
    // entries given by INDEX.
    {"indexed_plain", "indexed", {}, "\nERROR : More \"rep\" elements than page \"xpage\" declares.\n",
     image({0xF9, 0x5D, 0xFF, 0xFF, 0x08, 0x00, 0x05, 0x1D, // 08+05+1D+11+22 = 5D
            0x11,                                           // rep, the first: entry 0
            0x22,                                           // rep, the second: entry 1
            0x00, 0x00})},                                  // padding: 4 + 2 bytes to 8
    {"indexed_one", "indexed",
     image({0xF9, 0x3B, 0xFF, 0xFF, 0x08, 0x00, 0x05, 0x1D, // 08+05+1D+11 = 3B
            0x11,                                           // rep: the one place of the road of static pages
            0x00, 0x00, 0x00}),                             // padding: 4 + 1 byte to 8
     nullptr,
     image({0xF9, 0x3B, 0xFF, 0xFF, 0x08, 0x00, 0x05, 0x1D, // 08+05+1D+11 = 3B
            0x11,                                           // rep without INDEX: entry 0
            0x00, 0x00, 0x00})},                            // padding
    // An entry given by INDEX and one without: the one without takes the first entry.
    {"indexed_mixed", "indexed", {}, "\nERROR : More \"rep\" elements than page \"xpage\" declares.\n",
     image({0xF9, 0xED, 0xFF, 0xFF, 0x08, 0x00, 0x05, 0x1D, // 08+05+1D+11+7F+33 = ED
            0x11,                                           // rep without INDEX: entry 0
            0x7F,                                           // entry 1, default
            0x33,                                           // rep INDEX 2
            0x00})},                                        // padding
    // An INDEX the page does not declare, and one INDEX given twice, are refused on the road of dynamic
    // pages; the road of static pages writes its one place, or refuses the second element.
    {"indexed_undeclared", "indexed",
     image({0xF9, 0x6E, 0xFF, 0xFF, 0x08, 0x00, 0x05, 0x1D, // 08+05+1D+44 = 6E
            0x44,                                           // rep: the one place, whatever its INDEX
            0x00, 0x00, 0x00}),                             // padding
     nullptr, {}, "\nERROR : Element \"rep\" of INDEX \"3\" has no place in page \"xpage\".\n"},
    {"indexed_twice", "indexed", {}, "\nERROR : More \"rep\" elements than page \"xpage\" declares.\n", {},
     "\nERROR : Element \"rep\" of INDEX \"1\" is given more than once in page \"xpage\".\n"},
    // A name declared twice in one sequence: the n-th declaration takes the n-th element of the name, on
    // every road; a place the user leaves out keeps its default.
    {"twice_given", "twice",
     image({0xF9, 0xAB, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2D, // 08+10+2D+11+22+33 = AB
            0x11,                                           // x, its first place
            0x22,                                           // y
            0x33,                                           // x, its second place
            0x00}),                                         // padding
     nullptr, image({0xF9, 0xAB, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2D, 0x11, 0x22, 0x33, 0x00})},
    {"twice_one", "twice",
     image({0xF9, 0x38, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2D, // 08+10+2D+11+22+C0 = 138 -> 38
            0x11,                                           // x, its first place
            0x22,                                           // y
            0xC0,                                           // x, its second place: the default
            0x00}),                                         // padding
     nullptr, image({0xF9, 0x38, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2D, 0x11, 0x22, 0xC0, 0x00})},
    // Two references to one global element: each takes its own element, as two declarations of one name.
    {"twice_refs", "twice",
     image({0xF9, 0xAC, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2E, // 08+10+2E+11+22+33 = AC
            0x11,                                           // s, the first reference
            0x22,                                           // m
            0x33,                                           // s, the second reference
            0x00}),                                         // padding
     nullptr, image({0xF9, 0xAC, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2E, 0x11, 0x22, 0x33, 0x00})},
    // A sequence the schema lets repeat has one place for each of its fields on every road: one
    // repetition is written, a second is refused rather than written grouped by name (11 33 22 44).
    {"seqrep_one", "seqrep",
     image({0xF9, 0x7A, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2F, // 08+10+2F+11+22 = 7A
            0x11,                                           // p
            0x22,                                           // q
            0x00, 0x00}),                                   // padding: 4 + 2 bytes to 8
     nullptr, image({0xF9, 0x7A, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x2F, 0x11, 0x22, 0x00, 0x00})},
    {"seqrep_two", "seqrep", {}, "\nERROR : More \"p\" elements than page \"spage\" declares.\n", {},
     "\nERROR : More \"p\" elements than page \"spage\" declares.\n"},
    // A container given empty takes its defaults on every road.
    {"box_empty", "box",
     image({0xF9, 0x91, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x30, // 08+10+30+11+05+33 = 91
            0x11,                                           // lead
            0x05,                                           // box: inner, its default
            0x33,                                           // tail
            0x00}),                                         // padding
     nullptr, image({0xF9, 0x91, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x30, 0x11, 0x05, 0x33, 0x00})},
    {"box_open", "box",
     image({0xF9, 0x91, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x30, // 08+10+30+11+05+33 = 91
            0x11, 0x05, 0x33, 0x00}),                       // lead, box's default, tail, padding
     nullptr, image({0xF9, 0x91, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x30, 0x11, 0x05, 0x33, 0x00})},
    // Both entries of a field of maxOccurs 2, by INDEX and mixed: the road of dynamic pages writes entry 0
    // then entry 1 (the element without INDEX takes entry 0); the road of static pages has one place.
    {"repeat_indexed", "repeat", {}, "\nERROR : More \"rep\" elements than page \"rpage\" declares.\n",
     image({0xF9, 0x47, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, // 08+10+0A+01+10+11+03 = 47
            0x01, 0x10, 0x11, 0x03})},                      // lead, rep 0, rep 1, tail
    {"repeat_mixed", "repeat", {}, "\nERROR : More \"rep\" elements than page \"rpage\" declares.\n",
     image({0xF9, 0xF2, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x0A, // 08+10+0A+01+AA+22+03 = 1F2 -> F2
            0x01, 0xAA, 0x22, 0x03})},                      // lead, rep 0 (no INDEX), rep 1, tail
    // A repeated container given by INDEX, entry 1 first: the road of dynamic pages writes each entry at
    // its INDEX; the road of static pages has one place for the container.
    {"rgroup_slots", "rgroup", {}, "\nERROR : More \"slot\" elements than page \"slotpage\" declares.\n",
     image({0xF9, 0xB7, 0xFF, 0xFF, 0x0C, 0x00, 0x10, 0x31, // 0C+10+31+01+11+12+21+22+03 = B7
            0x01,                                           // lead
            0x11, 0x12,                                     // slot 0: u, v
            0x21, 0x22,                                     // slot 1: u, v
            0x03,                                           // tail
            0x00, 0x00})},                                  // padding: 4 + 6 bytes to 12
    // Groups of a repeated choice given b, a, a: the road of static pages writes a pass of the choice
    // for each group in the user's order (the first pass's cg_a and the later passes' cg_b with their
    // defaults); the road of dynamic pages writes them in the schema's order, every cg_a, then cg_b.
    {"rgroup_choice", "rgroup",
     image({0xF9, 0x73, 0xFF, 0xFF, 0x0C, 0x00, 0x10, 0x32, // 0C+10+32+01+5A+B1+A1+6B+A2+6B = 373 -> 73
            0x01,                                           // lead
            0x5A, 0xB1,                                     // first pass: cg_a default, cg_b given
            0xA1, 0x6B,                                     // second pass: cg_a given, cg_b default
            0xA2, 0x6B,                                     // third pass: cg_a given, cg_b default
            0x00}),                                         // padding: 4 + 7 bytes to 12
     nullptr,
     image({0xF9, 0x3F, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x32, // 08+10+32+01+A1+A2+B1 = 23F -> 3F
            0x01,                                           // lead
            0xA1, 0xA2,                                     // cg_a, cg_a
            0xB1})},                                        // cg_b
};

class OnePageTest : public OfflineRoadTest {
  protected:
    // The fixture onepage/<name>.xml (or the document at sourcePath) of onepage/<schema>.xsd (or of the
    // schema at schemaPath) written with the Product given, after xmllint has accepted it; the schema
    // becomes the one the handle's options name.
    std::string userFile(const std::string& name, const std::string& schema, const std::string& product,
                         const std::string& schemaPath = "", const std::string& sourcePath = "") {
        useSchema(schemaPath.empty() ? fixture("onepage/" + schema + ".xsd") : schemaPath);
        std::string text = readText(sourcePath.empty() ? fixture("onepage/" + name + ".xml") : sourcePath);
        const std::string ostrel = "Product=\"Ostrel\"";
        text.replace(text.find(ostrel), ostrel.size(), "Product=\"" + product + "\"");
        const std::string user = dir.file(name + ".xml");
        writeText(user, text);
        EXPECT_TRUE(xmllintAccepts(user, xsd)) << user;
        return user;
    }

    Converted convert(const OnePage& c, uint32_t interfaceCode, const std::string& product) {
        return toImage(userFile(c.user, c.schema, product), interfaceCode);
    }
};

TEST_F(OnePageTest, StaticPagesGiveTheImagesOfTheirDeclarations) {
    for (const OnePage& c : CASES) {
        for (uint32_t code : {ZELKOR_INTERFACE_OFFLINE_OSTREL, ZELKOR_INTERFACE_OFFLINE_QUENZA}) {
            SCOPED_TRACE(std::string(c.user) + " on interface code " + std::to_string(code));
            const Converted converted = convert(c, code, "Ostrel");
            if (c.refusal != nullptr) {
                // The family of static pages passes the builder's status on; the other reports its own 1.
                EXPECT_EQ(converted.status, code == ZELKOR_INTERFACE_OFFLINE_OSTREL ? 40u : 1u);
                EXPECT_EQ(converted.printed, c.refusal);
                EXPECT_TRUE(converted.image.empty()) << "a refused conversion writes no image";
                continue;
            }
            EXPECT_EQ(converted.status, 0u);
            EXPECT_EQ(converted.printed, "");
            EXPECT_EQ(converted.image, c.staticImage);
            walkImageIndependently(converted.image);
        }
    }
}

TEST_F(OnePageTest, DynamicPagesOfTheSameSchemasAreUnchanged) {
    for (const OnePage& c : CASES) {
        if (c.dynamicImage.empty() && c.dynamicRefusal == nullptr)
            continue;
        SCOPED_TRACE(c.user);
        const Converted converted = convert(c, ZELKOR_INTERFACE_OFFLINE_QUENZA, "Quenza");
        if (c.dynamicRefusal != nullptr) {
            EXPECT_EQ(converted.status, 40u);
            EXPECT_EQ(converted.printed, c.dynamicRefusal);
            EXPECT_TRUE(converted.image.empty()) << "a refused conversion writes no image";
            continue;
        }
        EXPECT_EQ(converted.status, 0u);
        EXPECT_EQ(converted.printed, "");
        EXPECT_EQ(converted.image, c.dynamicImage);
    }
}

// Two conversions in one process build from state of their own: the second gives what a first would.
TEST_F(OnePageTest, ASecondConversionInTheProcessIsLikeTheFirst) {
    const OnePage& twoGroups = CASES[7];
    const OnePage& refused = CASES[2];
    const Converted first = convert(twoGroups, ZELKOR_INTERFACE_OFFLINE_OSTREL, "Ostrel");
    EXPECT_EQ(convert(refused, ZELKOR_INTERFACE_OFFLINE_OSTREL, "Ostrel").status, 40u);
    const Converted second = convert(twoGroups, ZELKOR_INTERFACE_OFFLINE_OSTREL, "Ostrel");
    EXPECT_EQ(second.status, 0u);
    EXPECT_EQ(second.image, first.image);
    EXPECT_EQ(second.image, twoGroups.staticImage);
}

} // namespace

namespace {

const OnePage& onePage(const std::string& user) {
    for (const OnePage& c : CASES)
        if (user == c.user)
            return c;
    throw std::invalid_argument(user);
}

// The serialised page element of a document, from its start tag to its end tag.
std::string pageOf(const std::string& path, const std::string& page) {
    const std::string text = body(path);
    const std::size_t start = text.find("<" + page + ">");
    const std::size_t end = text.find("</" + page + ">");
    if (start == std::string::npos || end == std::string::npos)
        return "<no " + page + " in " + text + ">";
    return text.substr(start, end + page.size() + 3 - start);
}

// The schema at from written to to without its documentation: every annotation but the MANUFACTURING
// declaration's own, after which the root scan finds the root's content. False when there is none to remove.
bool writeWithoutDocumentation(const std::string& from, const std::string& to) {
    pageengine::XmlDocPtr schema = parseFile(from);
    pageengine::XmlXPathContextPtr context(xmlXPathNewContext(schema.get()));
    xmlXPathRegisterNs(context.get(), pageengine::xmlStr("xs"),
                       pageengine::xmlStr("http://www.w3.org/2001/XMLSchema"));
    pageengine::XmlXPathObjectPtr found(xmlXPathEvalExpression(
        pageengine::xmlStr("//xs:annotation[not(parent::xs:element[@name='MANUFACTURING'])]"), context.get()));
    const int count = found && found->nodesetval != nullptr ? found->nodesetval->nodeNr : 0;
    for (int i = 0; i < count; ++i) {
        xmlNode* annotation = found->nodesetval->nodeTab[i];
        xmlUnlinkNode(annotation);
        xmlFreeNode(annotation);
    }
    return count > 0 && xmlSaveFile(to.c_str(), schema.get()) > 0;
}

// Documentation changes no byte: the schemas whose declarations carry annotations give, without them,
// the images they give with them, on every road that is pinned for them.
TEST_F(OnePageTest, SchemasWithoutTheirDocumentationGiveTheSameImages) {
    for (const std::string schema : {"annotated", "documented"}) {
        const std::string plain = dir.file(schema + "_plain.xsd");
        ASSERT_TRUE(writeWithoutDocumentation(fixture("onepage/" + schema + ".xsd"), plain)) << schema;
        for (const OnePage& c : CASES) {
            if (c.schema != schema)
                continue;
            for (const Road& road : ROADS) {
                const bool dynamic = dynamicRoad(road);
                SCOPED_TRACE(std::string(c.user) + " without documentation, " + traceOf(road));
                const Converted converted = toImage(userFile(c.user, c.schema, road.product, plain), road.code);
                EXPECT_EQ(converted.status, 0u) << converted.printed;
                EXPECT_EQ(converted.image, dynamic ? c.dynamicImage : c.staticImage);
            }
        }
    }
}

// A page read back from its image with the user's document as template comes back as it was written, and
// the document that comes back gives the same image again: values marked FORMAT="Dec" in the form they
// were written (the number types in decimal; text, byte string and address as they are), and a bit field
// of a container from its own bits where the template leaves out the bit field before it.
TEST_F(OnePageTest, PagesComeBackAsWrittenAndGiveTheSameImage) {
    struct RoundTrip {
        const char* user;
        const char* page;
        const char* back; // the page as it comes back
    };
    const RoundTrip trips[] = {
        {"decimal_marked", "npage",
         "<npage><n FORMAT=\"Dec\">12  </n><s FORMAT=\"Dec\">0258</s><ip FORMAT=\"Dec\">10.0.0.1</ip>"
         "<w FORMAT=\"Dec\">65535</w><ba FORMAT=\"Dec\">258</ba>"
         "<bits><lo FORMAT=\"Dec\">10</lo><hi>3</hi></bits></npage>"},
        {"documented_khi", "fpage", "<fpage><fl><khi>5</khi></fl></fpage>"},
        {"hexbase_given", "hpage", "<hpage><h>3C</h><t>5D</t></hpage>"},
        {"typechain_given", "cpage", "<cpage><rb>A0B0</rb></cpage>"},
        {"globalref_given", "gpage", "<gpage><gshared>55</gshared></gpage>"},
        {"nested_given", "qpage", "<qpage><sb>BB</sb><sc>CC</sc></qpage>"},
    };
    for (const RoundTrip& trip : trips) {
        const OnePage& c = onePage(trip.user);
        for (const Road& road : ROADS) {
            SCOPED_TRACE(std::string(trip.user) + ", " + traceOf(road));
            const bool dynamic = dynamicRoad(road);
            const Bytes& expected = dynamic ? c.dynamicImage : c.staticImage;
            const std::string user = userFile(c.user, c.schema, road.product);
            const Converted first = toImage(user, road.code);
            EXPECT_EQ(first.status, 0u) << first.printed;
            EXPECT_EQ(first.image, expected);

            const std::string back = dir.file("back.xml");
            const Converted returned = toXml(user, expected, road.code, back);
            ASSERT_EQ(returned.status, 0u) << returned.printed;
            EXPECT_EQ(returned.printed, "");
            EXPECT_TRUE(xmllintAccepts(back, xsd));
            EXPECT_EQ(pageOf(back, trip.page), trip.back);

            const Converted second = toImage(back, road.code);
            EXPECT_EQ(second.status, 0u) << second.printed;
            EXPECT_EQ(second.image, expected);
        }
    }
}

// The way back compares each field of the page with the current element of the template only: a field
// the template lacks is passed over with its bytes, and a later element is never taken for it, even when
// their names differ only in digits (which match any character). Groups pair with the template's group
// element; a reserved field's element keeps its text.
TEST_F(OnePageTest, TheWayBackFillsTheTemplateFieldByField) {
    struct Template {
        const char* name;
        const char* page;        // the page as it comes back
        const char* dynamicPage; // on the road of dynamic pages, when it differs
    };
    const Template templates[] = {
        {"walk_nox1", "<wpage><y>22</y><x2>33</x2></wpage>", nullptr},
        {"walk_digits", "<wpage><x2>33</x2><bits><b2>A</b2></bits><z>66</z></wpage>", nullptr},
        {"walk_group", "<wpage><y>22</y><cg_a><g2>55</g2></cg_a><z>66</z></wpage>", nullptr},
        // The road of dynamic pages names each field after the user's element: "spare" is no reserved
        // field there and takes its byte.
        {"walk_all",
         "<wpage><x1>11</x1><y>22</y><x2>33</x2><bits><b1>5</b1><b2>A</b2></bits><spare>EE</spare>"
         "<cg_a><g1>44</g1><g2>55</g2></cg_a><z>66</z></wpage>",
         "<wpage><x1>11</x1><y>22</y><x2>33</x2><bits><b1>5</b1><b2>A</b2></bits><spare>77</spare>"
         "<cg_a><g1>44</g1><g2>55</g2></cg_a><z>66</z></wpage>"},
    };
    for (const Road& road : ROADS) {
        for (const Template& t : templates) {
            SCOPED_TRACE(std::string(t.name) + ", " + traceOf(road));
            const std::string back = dir.file("back.xml");
            const Converted returned = toXml(userFile(t.name, "walk", road.product), WALK_IMAGE, road.code, back);
            EXPECT_EQ(returned.status, 0u);
            EXPECT_EQ(returned.printed, "");
            const bool dynamic = dynamicRoad(road);
            EXPECT_EQ(pageOf(back, "wpage"), dynamic && t.dynamicPage != nullptr ? t.dynamicPage : t.page);
        }
    }
}

// A value the user gives reaches the image, or the conversion fails, writes no image and names the field:
// no road answers 0 without it, whatever the way the field's declaration is written.
TEST_F(OnePageTest, NoRoadSucceedsWithoutAValueTheUserGave) {
    struct Given {
        const char* user;
        const char* field;
        Bytes value;                 // as the field's bytes in the page
        const char* named = nullptr; // what a refusal names when it is not the field: its group or page
    };
    const Given given[] = {
        {"hexbase_given", "h", {0x3C}},          // base a simple type of xs:string, TYPE declared
        {"hexbase_given", "t", {0x5D}},          // base a simple type of xs:token, TYPE declared
        {"anonymous_given", "s", {0x34}},        // an anonymous simple type restricting BYTE
        {"ztype_given", "w", {0xCD, 0xAB}},      // typed by a foreign attribute alone
        {"untyped_given", "u", {0x12}},          // of no data type
        {"typechain_given", "rb", {0xB0, 0xA0}}, // a named type restricting a named type
        {"globalref_given", "gshared", {0x55}},  // declared by reference
        {"nested_given", "sb", {0xBB}},          // in a nested sequence
        {"nested_given", "sc", {0xCC}},          // in a sequence nested in a nested sequence
        {"choice_a", "altA", {0x22}},            // the first alternative of a choice
        {"choice_b", "altB", {0x22}},            // the second alternative of a choice
        {"annotated_given", "altB", {0xBA}},     // an alternative of an annotated choice
        {"choicenest_given", "b", {0xBB}},       // in a sequence that is an alternative of a choice
        {"groupchoice_two", "x", {0x11}},        // in the first group of a repeated choice
        {"groupchoice_two", "x", {0x22}},        // in the second group of a repeated choice
        {"unplaced_group", "b", {0xBB}, "pair"},       // in a model group the page refers to
        {"unplaced_all", "b", {0xBB}, "allpage"},      // in an xs:all
        {"unplaced_derived", "b", {0xBB}, "derpage"},  // in a complexContent extension
        {"unplaced_choicegroup", "alt", {0xAA}, "pair"}, // beside a model group in a choice
        {"indexed_plain", "rep", {0x11, 0x22}},        // entries of a repeated field without INDEX
        {"indexed_mixed", "rep", {0x11}},              // an entry without INDEX after one with INDEX
        {"indexed_mixed", "rep", {0x33}},              // the entry with INDEX before it
        {"indexed_undeclared", "rep", {0x44}},         // an INDEX the page does not declare
        {"indexed_twice", "rep", {0x22}},              // the second element of one INDEX
        {"wildcard_page", "extra", {0x12}},            // let through by the page's wildcard
        {"wildcard_box", "extra", {0x12}},             // let through by a container's wildcard
    };
    for (const Given& g : given) {
        const OnePage& c = onePage(g.user);
        for (const Road& road : ROADS) {
            SCOPED_TRACE(std::string(g.user) + " field " + g.field + ", " + traceOf(road));
            const Converted converted = toImage(userFile(c.user, c.schema, road.product), road.code);
            if (converted.status != 0) {
                EXPECT_TRUE(converted.image.empty()) << "a refused conversion writes no image";
                const std::string named = g.named != nullptr ? g.named : g.field;
                EXPECT_NE(converted.printed.find("\"" + named + "\""), std::string::npos)
                    << "the refusal names " << named << ": " << converted.printed;
                continue;
            }
            // The page's data, after the region and page headers.
            ASSERT_GT(converted.image.size(), 16u);
            const Bytes data(converted.image.begin() + 16, converted.image.end());
            EXPECT_TRUE(std::search(data.begin(), data.end(), g.value.begin(), g.value.end()) != data.end())
                << "the value is not in the page: " << ::testing::PrintToString(data);
        }
    }
}

// A repeated field comes back entry by entry on the road of dynamic pages: each template element that
// carries an INDEX reads the entry of that INDEX, and an entry the template does not give is passed over
// with its bytes. The document that comes back with the user's own page gives the same image again.
TEST_F(OnePageTest, RepeatedFieldsComeBackByTheirIndex) {
    const OnePage& c = onePage("indexed_given");
    const Road dynamic = ROADS[2];
    ASSERT_TRUE(dynamicRoad(dynamic));
    const Converted first = toImage(userFile(c.user, c.schema, dynamic.product), dynamic.code);
    ASSERT_EQ(first.status, 0u) << first.printed;
    ASSERT_EQ(first.image, c.dynamicImage);

    struct Template {
        const char* page; // the template's page
        const char* back; // the page as it comes back
    };
    const Template templates[] = {
        {"<xpage><rep INDEX=\"0\">00</rep><rep INDEX=\"2\">00</rep></xpage>",
         "<xpage><rep INDEX=\"0\">11</rep><rep INDEX=\"2\">33</rep></xpage>"},
        {"<xpage><rep INDEX=\"2\">00</rep></xpage>", "<xpage><rep INDEX=\"2\">33</rep></xpage>"},
        {"<xpage><rep INDEX=\"1\">00</rep><rep INDEX=\"2\">00</rep></xpage>",
         "<xpage><rep INDEX=\"1\">7F</rep><rep INDEX=\"2\">33</rep></xpage>"},
    };
    for (const Template& t : templates) {
        SCOPED_TRACE(t.page);
        std::string text = readText(fixture("onepage/indexed_given.xml"));
        const std::size_t start = text.find("<xpage>");
        const std::size_t end = text.find("</xpage>") + std::strlen("</xpage>");
        text.replace(start, end - start, t.page);
        const std::string named = dir.file("template_page.xml");
        writeText(named, text);
        const std::string back = dir.file("back.xml");
        const Converted returned = toXml(userFile("template", "indexed", dynamic.product, "", named), first.image,
                                         dynamic.code, back);
        ASSERT_EQ(returned.status, 0u) << returned.printed;
        EXPECT_EQ(returned.printed, "");
        EXPECT_TRUE(xmllintAccepts(back, xsd));
        EXPECT_EQ(pageOf(back, "xpage"), t.back);
    }

    const std::string back = dir.file("back.xml");
    const std::string user = userFile(c.user, c.schema, dynamic.product);
    ASSERT_EQ(toXml(user, first.image, dynamic.code, back).status, 0u);
    const Converted second = toImage(back, dynamic.code);
    EXPECT_EQ(second.status, 0u) << second.printed;
    EXPECT_EQ(second.image, c.dynamicImage) << "the way back writes each entry's own value";
}

// The way back is the way in's inverse whatever order the template gives: every element of the document
// that comes back carries the value the way in wrote from its place, and converting that document gives
// the same image again. Entries by INDEX in another order, an element without INDEX beside one with, a
// repeated container, groups of a repeated choice out of the schema's order, a name declared twice.
TEST_F(OnePageTest, TemplatesInAnyOrderReadWhatTheWayInWrote) {
    struct Trip {
        const char* user;      // the document the image is made of
        const char* page;      // its page element's name
        const char* templated; // the template's page (nullptr: the user's document is the template)
        const char* back;      // the page as it comes back
        bool staticRoads;      // the road of static pages converts the document too
    };
    const Trip trips[] = {
        {"repeat_indexed", "rpage", "<rpage><rep INDEX=\"1\">00</rep><rep INDEX=\"0\">00</rep></rpage>",
         "<rpage><rep INDEX=\"1\">11</rep><rep INDEX=\"0\">10</rep></rpage>", false},
        {"repeat_mixed", "rpage", nullptr, "<rpage><rep INDEX=\"1\">22</rep><rep>AA</rep></rpage>", false},
        {"repeat_mixed", "rpage", "<rpage><rep>00</rep><rep INDEX=\"1\">00</rep></rpage>",
         "<rpage><rep>AA</rep><rep INDEX=\"1\">22</rep></rpage>", false},
        {"rgroup_slots", "slotpage", nullptr,
         "<slotpage><slot INDEX=\"1\"><u>21</u><v>22</v></slot><slot INDEX=\"0\"><u>11</u><v>12</v></slot></slotpage>",
         false},
        {"rgroup_slots", "slotpage",
         "<slotpage><slot INDEX=\"0\"><u>00</u><v>00</v></slot><slot "
         "INDEX=\"1\"><u>00</u><v>00</v></slot></slotpage>",
         "<slotpage><slot INDEX=\"0\"><u>11</u><v>12</v></slot><slot "
         "INDEX=\"1\"><u>21</u><v>22</v></slot></slotpage>",
         false},
        {"rgroup_choice", "choicepage",
         "<choicepage><cg_b><y>00</y></cg_b><cg_a><x>00</x></cg_a><cg_a><x>00</x></cg_a></choicepage>",
         "<choicepage><cg_b><y>B1</y></cg_b><cg_a><x>A1</x></cg_a><cg_a><x>A2</x></cg_a></choicepage>", true},
        {"twice_given", "tpage", "<tpage><x>00</x><y>00</y><x>00</x></tpage>",
         "<tpage><x>11</x><y>22</y><x>33</x></tpage>", true},
        {"twice_refs", "refpage", "<refpage><s>00</s><m>00</m><s>00</s></refpage>",
         "<refpage><s>11</s><m>22</m><s>33</s></refpage>", true},
    };
    for (const Trip& trip : trips) {
        const OnePage& c = onePage(trip.user);
        for (const Road& road : ROADS) {
            const bool dynamic = dynamicRoad(road);
            if (!dynamic && !trip.staticRoads)
                continue;
            SCOPED_TRACE(std::string(trip.user) + " with " + (trip.templated ? trip.templated : "itself") +
                         ", " + traceOf(road));
            const Bytes& expected = dynamic ? c.dynamicImage : c.staticImage;
            const Converted first = toImage(userFile(c.user, c.schema, road.product), road.code);
            ASSERT_EQ(first.status, 0u) << first.printed;
            ASSERT_EQ(first.image, expected);

            std::string templatePath = userFile(c.user, c.schema, road.product);
            if (trip.templated != nullptr) {
                std::string text = readText(fixture("onepage/" + std::string(c.user) + ".xml"));
                const std::string open = "<" + std::string(trip.page) + ">";
                const std::string close = "</" + std::string(trip.page) + ">";
                const std::size_t start = text.find(open);
                text.replace(start, text.find(close) + close.size() - start, trip.templated);
                const std::string written = dir.file("template_page.xml");
                writeText(written, text);
                templatePath = userFile("template", c.schema, road.product, "", written);
            }
            const std::string back = dir.file("back.xml");
            const Converted returned = toXml(templatePath, expected, road.code, back);
            ASSERT_EQ(returned.status, 0u) << returned.printed;
            EXPECT_EQ(returned.printed, "");
            EXPECT_EQ(pageOf(back, trip.page), trip.back);
            const Converted again = toImage(back, road.code);
            EXPECT_EQ(again.status, 0u) << again.printed;
            EXPECT_EQ(again.image, expected) << "the document that came back gives another image";
        }
    }
}

// A field given more often than its page declares places for it (a document xmllint refuses) is refused on
// every road, naming the field and the page, and no image is written: neither written at every place nor
// moved onto the places of the fields after it (11 22 33 would give tail the second lead).
TEST_F(OnePageTest, ElementsBeyondTheirPlacesAreRefusedOnEveryRoad) {
    const char* pages[] = {
        "<rpage><lead>11</lead><lead>22</lead><tail>33</tail></rpage>",
        "<rpage><lead INDEX=\"0\">11</lead><lead INDEX=\"5\">22</lead><tail>33</tail></rpage>",
        "<rpage><lead>11</lead><tail>33</tail><tail>44</tail></rpage>",
    };
    for (const char* page : pages) {
        std::string text = readText(fixture("onepage/repeat_one.xml"));
        const std::size_t start = text.find("<rpage>");
        text.replace(start, text.find("</rpage>") + std::strlen("</rpage>") - start, page);
        const std::string written = dir.file("beyond.xml");
        writeText(written, text);
        const std::string field = std::string(page).find("<tail>44") != std::string::npos ? "tail" : "lead";
        for (const Road& road : ROADS) {
            SCOPED_TRACE(std::string(page) + ", " + traceOf(road));
            std::string user = readText(written);
            const std::string ostrel = "Product=\"Ostrel\"";
            user.replace(user.find(ostrel), ostrel.size(), "Product=\"" + std::string(road.product) + "\"");
            const std::string path = dir.file("beyond_" + std::string(road.product) + ".xml");
            writeText(path, user);
            xsd = fixture("onepage/repeat.xsd");
            std::snprintf(gSharedVars.supportPath, sizeof gSharedVars.supportPath, "%s", xsd.c_str());
            EXPECT_FALSE(xmllintAccepts(path, xsd)) << "xmllint takes " << page;
            const Converted converted = toImage(path, road.code);
            const bool ostrelCode = road.code == ZELKOR_INTERFACE_OFFLINE_OSTREL;
            EXPECT_EQ(converted.status, dynamicRoad(road) || ostrelCode ? 40u : 1u);
            EXPECT_EQ(converted.printed, "\nERROR : More \"" + field + "\" elements than page \"rpage\" declares.\n");
            EXPECT_TRUE(converted.image.empty()) << "a refused conversion writes no image";
        }
    }
}

// On the road of static pages each configuration group of a repeated choice opens a pass of the choice, so
// the template's groups lay the page out: a template whose groups ask for more bytes than the image's page
// holds is refused with 1 naming the page and the field where the page ends, and no document is written.
TEST_F(OnePageTest, AnImageThatEndsInsideTheTemplatesLayoutIsRefusedNamingThePage) {
    auto withPage = [&](const std::string& page, const std::string& name) {
        std::string text = readText(fixture("onepage/rgroup_choice.xml"));
        const std::size_t start = text.find("<choicepage>");
        text.replace(start, text.find("</choicepage>") + std::strlen("</choicepage>") - start, page);
        const std::string written = dir.file(name + "_page.xml");
        writeText(written, text);
        return written;
    };
    // One pass: cg_a, then cg_b in the same pass (01 A1 B1 and a byte of padding).
    const std::string given = withPage("<choicepage><cg_a><x>A1</x></cg_a><cg_b><y>B1</y></cg_b></choicepage>", "ab");
    // Two passes: cg_a default and cg_b, then cg_a and cg_b default: five bytes.
    const std::string reversed =
        withPage("<choicepage><cg_b><y>00</y></cg_b><cg_a><x>00</x></cg_a></choicepage>", "ba");
    for (const Road& road : ROADS) {
        if (dynamicRoad(road))
            continue;
        SCOPED_TRACE(traceOf(road));
        const Converted first = toImage(userFile("given", "rgroup", road.product, "", given), road.code);
        ASSERT_EQ(first.status, 0u) << first.printed;
        ASSERT_EQ(first.image, image({0xF9, 0x9D, 0xFF, 0xFF, 0x08, 0x00, 0x10, 0x32, // 08+10+32+01+A1+B1 = 19D -> 9D
                                      0x01, 0xA1, 0xB1, 0x00}));                      // lead, cg_a, cg_b, padding
        const std::string back = dir.file("back.xml");
        const Converted returned =
            toXml(userFile("reversed", "rgroup", road.product, "", reversed), first.image, road.code, back);
        EXPECT_EQ(returned.status, 1u);
        EXPECT_EQ(returned.printed, "\nERROR : Page \"choicepage\" ends inside field \"y\".\n");
        EXPECT_FALSE(std::filesystem::exists(back)) << "a refused conversion writes no document";
    }
}

} // namespace
