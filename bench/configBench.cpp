// Conversion chain timings on generated regions of 10, 100, 1,000 and 4,000 pages (8 DWORDs, an IPAddress, a
// bit container and four lanes each: a field repeated four times on the dynamic road, four fields on the
// static road, whose pages have one place per declaration), static and dynamic roads, XML to binary and
// back, each against xmllint --noout --schema on the same document in the same run. The dynamic road
// compiles the XSD once per conversion, as the hardware modules do. Prints one line per size and road, the
// ratio t(1,000)/t(100), which is about 10 when the chain grows linearly, and the time per page at 1,000
// and 4,000 pages beside xmllint's. Each figure is the fastest of three runs.
//
// Then USE stamps: 2,000 and 16,000 fields that USE one DEFINE, through zelkor_xml2xml, against the same
// document with the values written out. Prints both times, their ratio (a small factor when each stamp is
// found without walking the document) and the growth from 2,000 to 16,000 stamps (about 8 when linear).
// With the argument "stamps" only this part runs.
//
// With the argument "repeated": one field repeated 1,000 and 16,000 times, given by INDEX in reversed order
// and without INDEX, through the dynamic road and back (the pairing of elements with their places).
#include "config/binaryToXml.h"
#include "config/engineState.h"
#include "config/mfgRegion.h"
#include "config/stamps.h"
#include "config/xmlBuilders.h"
#include "config/xmlParser.h"
#include "config/xsdParser.h"
#include "core/zelkor.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// printf-style text; plain string sums of literals and numbers trip GCC 12's -Wrestrict at -O3.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string field(const std::string& name, const std::string& type, const std::string& length,
                  const std::string& extra = "") {
    return "<xs:element name=\"" + name + "\"" + extra +
           "><xs:complexType><xs:simpleContent><xs:extension base=\"xs:string\">"
           "<xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"" + type +
           "\"/><xs:attribute name=\"LENGTH\" type=\"xs:string\" fixed=\"" + length +
           "\"/><xs:attribute name=\"INDEX\" type=\"xs:string\"/><xs:attribute name=\"DEFINE\" type=\"xs:string\"/>"
           "<xs:attribute name=\"USE\" type=\"xs:string\"/></xs:extension></xs:simpleContent>"
           "</xs:complexType></xs:element>";
}

// One page type shared by all pages; pages are required (optional ones make libxml2's schema compiler slow).
std::string schema(int pages, bool dynamic) {
    std::string fields;
    for (int i = 0; i < 8; ++i)
        fields += field(format("d%d", i), "DWORD", "1", " default=\"0\"");
    fields += field("ip", "IPAddress", "4", " default=\"0.0.0.0\"");
    fields += "<xs:element name=\"bits\"><xs:complexType><xs:sequence>" + field("lo", "BIT", "4", " default=\"0\"") +
              field("hi", "BIT", "4", " default=\"0\"") +
              "</xs:sequence><xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"DWORD\"/>"
              "<xs:attribute name=\"LENGTH\" type=\"xs:string\" fixed=\"1\"/></xs:complexType></xs:element>";
    if (dynamic)
        fields += field("lane", "BYTE", "1", " default=\"00\" maxOccurs=\"4\"");
    else
        for (int l = 0; l < 4; ++l)
            fields += field(format("lane%d", l), "BYTE", "1", " default=\"00\"");
    std::string text = "<?xml version=\"1.0\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:complexType name=\"pageType\"><xs:sequence>" +
                       fields +
                       "</xs:sequence><xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"PAGE\"/>"
                       "<xs:attribute name=\"ID\" type=\"xs:string\" default=\"1\"/></xs:complexType>"
                       "<xs:element name=\"MANUFACTURING\"><xs:annotation><xs:documentation>bench</xs:documentation>"
                       "</xs:annotation><xs:complexType><xs:sequence>";
    for (int p = 0; p < pages; ++p)
        text += format("<xs:element name=\"page%d\" type=\"pageType\"/>", p);
    return text + "</xs:sequence><xs:attribute name=\"SchemaVersion\" type=\"xs:string\" fixed=\"03\"/>"
                  "<xs:attribute name=\"Product\" type=\"xs:string\" fixed=\"Quenza\"/></xs:complexType>"
                  "</xs:element></xs:schema>";
}

// How the eight DWORDs of each page are given: values of their own, USE of the value that page 0 DEFINEs
// on its first lane, or that value written out.
enum class Dwords { Own, Used, WrittenOut };

std::string user(int pages, bool dynamic, const std::string& xsd, Dwords dwords = Dwords::Own) {
    std::string text = "<?xml version=\"1.0\"?><MANUFACTURING xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xsi:noNamespaceSchemaLocation=\"" + xsd + "\" SchemaVersion=\"03\" Product=\"Quenza\">";
    char id[16];
    for (int p = 0; p < pages; ++p) {
        std::snprintf(id, sizeof id, "%X", 0x1000 + p);
        text += format("<page%d ID=\"%s\">", p, id);
        for (int i = 0; i < 8; ++i)
            text += dwords == Dwords::Used         ? format("<d%d USE=\"v\"/>", i)
                    : dwords == Dwords::WrittenOut ? format("<d%d>00</d%d>", i, i)
                                                   : format("<d%d>%d</d%d>", i, 10000000 + p, i);
        text += "<ip>10.0.0.1</ip><bits><lo>3</lo><hi>A</hi></bits>";
        for (int l = 0; l < 4; ++l) {
            const char* define = dwords != Dwords::Own && p == 0 && l == 0 ? " DEFINE=\"v\"" : "";
            text += dynamic ? format("<lane INDEX=\"%d\"%s>0%d</lane>", l, define, l)
                            : format("<lane%d%s>0%d</lane%d>", l, define, l, l);
        }
        text += format("</page%d>", p);
    }
    return text + "</MANUFACTURING>";
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool check(ZELKOR_STATUS status, const char* step) {
    if (status != 0)
        std::fprintf(stderr, "%s failed with %u\n", step, status);
    return status == 0;
}

// The peppered document of one road.
bool peppered(bool dynamic, const std::string& dir, const std::string& xsd, const std::string& userPath,
              const std::string& out, uint8_t recordPages) {
    xmlDoc* document = xmlReadFile(userPath.c_str(), nullptr, XML_PARSE_NONET);
    if (document == nullptr)
        return false;
    xmlNode* root = xmlDocGetRootElement(document);
    pageengine::ConversionSchema compiled(xsd);
    bool ok = check(pageengine::processUseAttrib(root, document, nullptr, compiled), "USE") &&
              check(pageengine::processFormatDecAttrib(root, document, nullptr, compiled), "FORMAT");
    if (ok && !dynamic) {
        ok = check(pageengine::createPepperedXml(xsd.c_str(), document, out.c_str(), recordPages), "static");
    } else if (ok) {
        std::string defaults = dir + "/default.xml", complete = dir + "/complete.xml";
        ok = check(pageengine::xsdCreateDefaultXml(compiled, defaults.c_str()), "default") &&
             check(pageengine::comCreateCompleteXml(defaults.c_str(), document, complete.c_str(), nullptr), "complete") &&
             check(pageengine::defCreatePepperedXml(compiled, complete.c_str(), out.c_str(), recordPages), "dynamic");
    }
    xmlFreeDoc(document);
    return ok;
}

struct Timing {
    double xml2bin;
    double bin2xml;
    double xmllint;
    double schema; // libxml2 compiling the XSD once, as each road does once per conversion
};

// The user's document to an image and back on one road, each way timed.
bool throughTheChain(bool dynamic, const std::string& dir, const std::string& xsd, const std::string& userPath,
                     Timing& timing) {
    const std::string pepperedPath = dir + "/peppered.xml", image = dir + "/image.bin", output = dir + "/out.xml";
    auto start = Clock::now();
    if (!peppered(dynamic, dir, xsd, userPath, pepperedPath, 0) ||
        !check(pageengine::zelkor_ParseXmlFile(nullptr, pepperedPath.c_str(), nullptr, nullptr), "parse"))
        return false;
    FILE* file = std::fopen(image.c_str(), "wb");
    bool written = check(pageengine::zelkor_CreateBinaryFile(nullptr, file), "binary");
    std::fclose(file);
    timing.xml2bin = seconds(start);
    if (!written)
        return false;

    start = Clock::now();
    if (!peppered(dynamic, dir, xsd, userPath, pepperedPath, 1))
        return false;
    file = std::fopen(image.c_str(), "rb");
    bool back = check(pageengine::zelkor_CreateOutputXMLFile(nullptr, userPath.c_str(), output.c_str(), file,
                                                              pepperedPath.c_str()),
                      "bin2xml");
    std::fclose(file);
    timing.bin2xml = seconds(start);
    return back;
}

bool run(int pages, bool dynamic, const std::string& dir, Timing& timing) {
    std::string xsd = dir + "/region.xsd", userPath = dir + "/user.xml";
    write(xsd, schema(pages, dynamic));
    write(userPath, user(pages, dynamic, xsd));

    auto start = Clock::now();
    {
        std::unique_ptr<pageengine::XsdSchema> compiled;
        pageengine::XsdSchema::load(xsd, compiled);
    }
    timing.schema = seconds(start);

    start = Clock::now();
    std::string command = "xmllint --noout --schema '" + xsd + "' '" + userPath + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "xmllint refused the generated document\n");
    timing.xmllint = seconds(start);

    return throughTheChain(dynamic, dir, xsd, userPath, timing);
}

// zelkor_xml2xml of one document with its console lines silenced: the time, or a negative one on failure.
double xml2xmlSeconds(const std::string& xml, const std::string& xsd, const std::string& out) {
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (console < 0 || sink < 0)
        return -1;
    dup2(sink, STDOUT_FILENO);
    close(sink);
    uint32_t chip = 0;
    const auto start = Clock::now();
    const ZELKOR_STATUS status = zelkor_xml2xml(xml.c_str(), xsd.c_str(), out.c_str(), nullptr, &chip);
    const double elapsed = seconds(start);
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(console);
    return check(status, "xml2xml") ? elapsed : -1;
}

// USE stamps against values written out, fastest of three each; both must give the same document.
bool useStamps(const std::string& dir) {
    const std::string xsd = dir + "/stamps.xsd", stamped = dir + "/stamped.xml", plain = dir + "/plain.xml";
    const std::string stampedOut = dir + "/stamped_out.xml", plainOut = dir + "/plain_out.xml";
    std::printf("\n%-8s %14s %12s %8s\n", "stamps", "USE s", "written s", "ratio");
    std::map<int, double> stampedTimes;
    for (int stamps : {2000, 16000}) {
        const int pages = stamps / 8;
        write(xsd, schema(pages, false));
        write(stamped, user(pages, false, xsd, Dwords::Used));
        write(plain, user(pages, false, xsd, Dwords::WrittenOut));
        double withStamps = 1e9, written = 1e9;
        for (int repeat = 0; repeat < 3; ++repeat) {
            const double s = xml2xmlSeconds(stamped, xsd, stampedOut), w = xml2xmlSeconds(plain, xsd, plainOut);
            if (s < 0 || w < 0)
                return false;
            withStamps = std::min(withStamps, s);
            written = std::min(written, w);
        }
        std::ifstream a(stampedOut), b(plainOut);
        if (std::string(std::istreambuf_iterator<char>(a), {}) != std::string(std::istreambuf_iterator<char>(b), {})) {
            std::fprintf(stderr, "the stamps did not resolve to the values written out\n");
            return false;
        }
        stampedTimes[stamps] = withStamps;
        std::printf("%-8d %14.4f %12.4f %8.2f\n", stamps, withStamps, written, withStamps / written);
    }
    std::printf("USE t(16000)/t(2000): %.1f\n", stampedTimes[16000] / stampedTimes[2000]);
    return true;
}

// One page of one field repeated n times (maxOccurs n), every entry given by INDEX in reversed order, and
// as many elements without INDEX: the complete document pairs each with its place, the way back each
// template element with its entry.
bool repeatedRun(int entries, bool indexed, const std::string& dir, Timing& timing) {
    const std::string xsd = dir + "/repeated.xsd", userPath = dir + "/repeated.xml";
    write(xsd,
          "<?xml version=\"1.0\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
          "<xs:complexType name=\"pageType\"><xs:sequence>" +
              field("lane", "BYTE", "1", format(" default=\"00\" maxOccurs=\"%d\"", entries)) +
              "</xs:sequence><xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"PAGE\"/>"
              "<xs:attribute name=\"ID\" type=\"xs:string\" default=\"1\"/></xs:complexType>"
              "<xs:element name=\"MANUFACTURING\"><xs:annotation><xs:documentation>bench</xs:documentation>"
              "</xs:annotation><xs:complexType><xs:sequence><xs:element name=\"page0\" type=\"pageType\"/>"
              "</xs:sequence><xs:attribute name=\"SchemaVersion\" type=\"xs:string\" fixed=\"03\"/>"
              "<xs:attribute name=\"Product\" type=\"xs:string\" fixed=\"Quenza\"/></xs:complexType>"
              "</xs:element></xs:schema>");
    std::string text =
        "<?xml version=\"1.0\"?><MANUFACTURING xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"" +
        xsd +
        "\" SchemaVersion=\"03\" Product=\"Quenza\">"
        "<page0 ID=\"1000\">";
    for (int i = entries - 1; i >= 0; --i)
        text += indexed ? format("<lane INDEX=\"%d\">%02X</lane>", i, i & 0xFF)
                        : format("<lane>%02X</lane>", i & 0xFF);
    write(userPath, text + "</page0></MANUFACTURING>");
    return throughTheChain(true, dir, xsd, userPath, timing);
}

// The repeated field at 1,000 and 16,000 entries, fastest of three each: t(16000)/t(1000) is about 16 when
// the pairing grows linearly, about 256 when each element is looked for among all entries.
bool repeatedEntries(const std::string& dir) {
    std::printf("\n%-10s %8s %12s %12s\n", "repeated", "entries", "xml2bin s", "bin2xml s");
    for (bool indexed : {true, false}) {
        std::map<int, Timing> times;
        for (int entries : {1000, 16000}) {
            Timing best{1e9, 1e9, 0, 0};
            for (int repeat = 0; repeat < 3; ++repeat) {
                Timing once{};
                if (!repeatedRun(entries, indexed, dir, once))
                    return false;
                best.xml2bin = std::min(best.xml2bin, once.xml2bin);
                best.bin2xml = std::min(best.bin2xml, once.bin2xml);
            }
            times[entries] = best;
            std::printf("%-10s %8d %12.4f %12.4f\n", indexed ? "by INDEX" : "in order", entries, best.xml2bin,
                        best.bin2xml);
        }
        std::printf("%-10s t(16000)/t(1000): xml2bin %.1f, bin2xml %.1f\n", indexed ? "by INDEX" : "in order",
                    times[16000].xml2bin / times[1000].xml2bin, times[16000].bin2xml / times[1000].bin2xml);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() / "config_bench_XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
        return 1;
    if (argc > 1 && std::string(argv[1]) == "repeated") {
        const bool paired = repeatedEntries(dir);
        std::filesystem::remove_all(dir);
        return paired ? 0 : 1;
    }
    if (argc > 1 && std::string(argv[1]) == "stamps") {
        const bool stamped = useStamps(dir);
        std::filesystem::remove_all(dir);
        return stamped ? 0 : 1;
    }
    const int sizes[] = {10, 100, 1000, 4000};
    std::map<std::pair<bool, int>, Timing> timings;
    std::printf("%-8s %6s %12s %12s %12s %10s %10s %10s\n", "road", "pages", "xml2bin s", "bin2xml s", "xmllint s",
                "xml2bin/x", "bin2xml/x", "schema s");
    for (bool dynamic : {true, false}) {
        for (int pages : sizes) {
            // The fastest of three runs: the machine is shared, and the slower runs only measure the others.
            Timing timing{1e9, 1e9, 1e9, 1e9};
            for (int repeat = 0; repeat < 3; ++repeat) {
                Timing once{};
                if (!run(pages, dynamic, dir, once)) {
                    std::filesystem::remove_all(dir);
                    return 1;
                }
                timing = {std::min(timing.xml2bin, once.xml2bin), std::min(timing.bin2xml, once.bin2xml),
                          std::min(timing.xmllint, once.xmllint), std::min(timing.schema, once.schema)};
            }
            timings[{dynamic, pages}] = timing;
            std::printf("%-8s %6d %12.4f %12.4f %12.4f %10.2f %10.2f %10.4f\n", dynamic ? "dynamic" : "static",
                        pages, timing.xml2bin, timing.bin2xml, timing.xmllint, timing.xml2bin / timing.xmllint,
                        timing.bin2xml / timing.xmllint, timing.schema);
        }
        const Timing& large = timings[{dynamic, 1000}];
        const Timing& medium = timings[{dynamic, 100}];
        std::printf("%-8s t(1000)/t(100): xml2bin %.1f, bin2xml %.1f\n", dynamic ? "dynamic" : "static",
                    large.xml2bin / medium.xml2bin, large.bin2xml / medium.bin2xml);
        for (int pages : {1000, 4000}) {
            const Timing& t = timings[{dynamic, pages}];
            std::printf("%-8s per page at %d pages: xml2bin %.3f ms, bin2xml %.3f ms, xmllint --schema %.3f ms, "
                        "schema compile %.3f ms\n",
                        dynamic ? "dynamic" : "static", pages, 1e3 * t.xml2bin / pages, 1e3 * t.bin2xml / pages,
                        1e3 * t.xmllint / pages, 1e3 * t.schema / pages);
        }
    }
    const bool stamped = useStamps(dir);
    const bool paired = repeatedEntries(dir);
    std::filesystem::remove_all(dir);
    return stamped && paired ? 0 : 1;
}
