// The PDF writer: known-answer files worked out by pdf_vectors.py, the page layout's edge
// cases, the picture's refusals and the file handed out, read back by qpdf and pdftotext.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/pdf/pdf_file.h"
#include "desktop/pelorin_desktop/pdf/pdf_render.h"
#include "desktop/pelorin_desktop/pdf/pdf_text.h"
#include "desktop/pelorin_desktop/pdf/png_image.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "program_run.h"

namespace desktop::pdf {
namespace {

namespace fs = std::filesystem;
using Pages = std::vector<std::vector<std::string>>;

// Bytes are read raw because the vectors are compared byte for byte. A file that cannot be opened
// leaves the stream failed, so the expectation names it.
std::string vector_file(const std::string& name) {
  std::ifstream in(fs::path(DESKTOP_TEST_SOURCE_DIR) / "data" / "pdf" / name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return bytes.str();
}

// Nothing is checked here: a path that cannot be opened gives an empty string, so callers compare
// with text that is not empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The texts pdf_vectors.py renders, byte for byte.
const std::string ONE_TEXT = "Exhibit A (a\\b) costs \u20ac5 \u2014 \u201cquoted\u201d\n\n" +
                             [] {
                               // Thirty times "word " is 150 characters on one line, so at 98 to a
                               // line it breaks after the nineteenth word: 95 characters, then 55.
                               // The 99 x's after it have no space to break at and split as 98 and
                               // 1.
                               std::string words;
                               for (int i = 0; i < 30; ++i) words += "word ";
                               return words;
                             }() +
                             "\n" + std::string(99, 'x') + "\nlast line\n";
const std::vector<std::string> TWO_TEXTS = {"First \u2192 page\n", "Second text, on its own page"};

TEST(PdfRender, MatchesTheFilesWorkedOutIndependently) {
  EXPECT_EQ(render({ONE_TEXT}), vector_file("one-text.pdf"));
  const std::string two = render(TWO_TEXTS, vector_file("seal.png"));
  EXPECT_EQ(two, vector_file("two-texts-picture.pdf"));
  // catalog, pages, font, page, content, page, content, picture
  EXPECT_NE(two.find("\nxref\n0 9\n"), std::string::npos);
  // Objects are numbered from 1 in the order listed above, so the picture is the eighth. The
  // table's count of 9 includes entry 0, which the PDF format keeps free.
  EXPECT_NE(two.find("8 0 obj\n<< /Type /XObject"), std::string::npos);
  // Nothing depends on the time or on chance.
  EXPECT_EQ(render(TWO_TEXTS, vector_file("seal.png")), two);
  EXPECT_EQ(render({ONE_TEXT}), render({ONE_TEXT}));
}

// Every line ends in a line feed and the layout drops a final one, so lines(62) prints as 62
// lines, not 63.
std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "l" + std::to_string(i) + "\n";
  return text;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("l" + std::to_string(i));
  return out;
}

TEST(PdfRender, LaysTextsOutOnPages) {
  // The notice wraps like any other text. This piece is 93 characters with its final space;
  // "exact" would end at 98 and its space would be the 99th, so the break falls after "the ".
  const std::string notice_first =
      "Characters the PDF font cannot show are written as <U+XXXX>, their number. The zip holds the ";
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    Pages pages;
  };
  // The limits are 62 lines a page and 98 characters a line, and both are tried at the limit and
  // one past it. The euro sign is expected as the single byte 0x80, its place in Windows-1252, so
  // pages_of gives the font's bytes and not UTF-8.
  const Case cases[] = {
      {"62 lines fill one page", {lines(62)}, {numbered(0, 62)}},
      {"63 lines make two", {lines(63)}, {numbered(0, 62), {"l62"}}},
      {"an empty text is one page of one empty line", {""}, {{""}}},
      {"each text starts a page", {"a", "b"}, {{"a"}, {"b"}}},
      {"98 characters are one piece", {std::string(98, 'a')}, {{std::string(98, 'a')}}},
      {"99 without a space break at 98", {std::string(99, 'a')}, {{std::string(98, 'a'), "a"}}},
      {"a break after the last space", {std::string(97, 'a') + " bbbb"}, {{std::string(97, 'a') + " ", "bbbb"}}},
      {"one final line feed is dropped", {"x\n"}, {{"x"}}},
      {"a second one is an empty line", {"x\n\n"}, {{"x", ""}}},
      {"the euro sign prints as itself", {"\u20ac"}, {{"\x80"}}},
      {"an arrow prints as its number under the notice, even from the second text",
       {"a", "\u2192"},
       {{notice_first, "exact text.", "", "a"}, {"<U+2192>"}}},
      {"a character past the basic plane", {"\U0001F600"}, {{notice_first, "exact text.", "", "<U+1F600>"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pages_of(c.texts), c.pages) << c.name;
}

// The bad text comes second and the picture is unusable too, so NotPrintable shows that later
// texts are checked and that this happens before the picture is read. Another exception type would
// escape the catch and fail the test.
TEST(PdfRender, RefusesControlCharactersBeforeAnything) {
  // The explicit length keeps the zero byte, which would otherwise end the string at "a". U+0085
  // is two bytes in UTF-8, so looking for single bytes below 0x20 would miss it.
  for (const std::string& bad :
       std::vector<std::string>{"a\tb", "a\rb", std::string("a\0b", 3), "a\x7f", "a\u0085", "\x1b[0m"}) {
    try {
      render({"fine", bad}, "not even a PNG");
      ADD_FAILURE() << "not refused: " << bad;
    } catch (const NotPrintable& e) {
      EXPECT_STREQ(e.what(), "the text holds a control character, which a printed page cannot show");
      EXPECT_EQ(e.kind(), ErrorKind::refused);
    }
  }
}

TEST(PdfRender, EscapesWhatWouldEndAString) {
  // In a PDF string a bare ")" can close the literal and a backslash starts an escape. So (a\b) is
  // written as \(a\\b\), while the word endstream needs no change.
  const std::string pdf = render({"(a\\b)", "endstream) Tj ET"});
  EXPECT_NE(pdf.find("(\\(a\\\\b\\)) Tj T*\n"), std::string::npos);
  EXPECT_NE(pdf.find("(endstream\\) Tj ET) Tj T*\n"), std::string::npos);
}

TEST(PdfText, WritesWhatTheFontCannotShowAsItsNumber) {
  EXPECT_TRUE(shown(U'\u20ac'));
  EXPECT_TRUE(shown(U'\u00e9'));
  EXPECT_TRUE(shown(U'~'));
  EXPECT_FALSE(shown(U'\u2192'));
  EXPECT_FALSE(shown(U'\u0081'));  // a byte the code page leaves undefined
  EXPECT_EQ(plain("a\u2192b\U0001F600\u00e9"), "a<U+2192>b<U+1F600>\u00e9");
  // Bytes that are not UTF-8 show as the replacement character's number.
  EXPECT_EQ(plain("a\xff"), "a<U+FFFD>");
  // Here the outer vector holds the lines of the text and the inner ones their pieces. The arrow's
  // line is two characters but four bytes and stays whole at width 3, so the width counts
  // characters.
  EXPECT_EQ(layout("ab cd\n\u2192x", 3), (Pages{{"ab ", "cd"}, {"\u2192x"}}));
}

TEST(PngImage, TakesAnEightBitRgbPicture) {
  const auto image = png_image(vector_file("seal.png"));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // The two IDAT bodies joined are the zlib stream of the rows.
  ASSERT_GE(image.data.size(), 2u);
  // A zlib stream with the usual 32K window starts with 0x78, so a chunk length or type left in
  // front of the data would show here.
  EXPECT_EQ(static_cast<unsigned char>(image.data[0]), 0x78);
}

TEST(PngImage, RefusesEveryOtherPicture) {
  const std::string good = vector_file("seal.png");
  std::string damaged = good;
  // The body starts at 16, after the signature, length and type, so byte 20 is the first of the
  // height. The failed checksum must be reported, not the changed size.
  damaged[20] ^= 1;  // inside the header chunk's body
  // The chunk claims 12 bytes where the real header has 13, so its checksum is read one byte early
  // and does not match.
  std::string wrong_header = good.substr(0, 8) + std::string("\0\0\0\x0cIHDR", 8) + good.substr(16);
  // The signature is 8 bytes and the header chunk 4 + 4 + 13 + 4 = 25; an empty IEND chunk follows
  // straight after.
  const std::string no_data = good.substr(0, 8 + 25) + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  // Cutting 15 bytes removes the 12 of IEND and 3 of the last IDAT's checksum. A chunk claiming
  // 0xffffffff bytes must be found short, without the length wrapping round when added to an
  // offset.
  const struct {
    std::string data;
    const char* sentence;
  } cases[] = {
      {vector_file("rgba.png"), "the PNG is not 8 bit RGB without interlace"},
      {vector_file("deep.png"), "the PNG is not 8 bit RGB without interlace"},
      {vector_file("interlaced.png"), "the PNG is not 8 bit RGB without interlace"},
      {damaged, "the PNG file is damaged: a part of it fails its check"},
      {"GIF89a and more", "the picture is not a PNG file"},
      {"", "the picture is not a PNG file"},
      {good.substr(0, good.size() - 15), "the PNG file is cut short"},  // inside the last IDAT's CRC
      {std::string("\x89PNG\r\n\x1a\n\xff\xff\xff\xffIDAT", 16), "the PNG file is cut short"},
      {wrong_header, "the PNG file is damaged: a part of it fails its check"},
      {no_data, "the PNG file has no picture in it"},
      {good.substr(0, 8), "the PNG file has no picture in it"},
  };
  for (const auto& c : cases) {
    try {
      png_image(c.data);
      ADD_FAILURE() << "not refused: " << c.sentence;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.sentence);
    }
  }
}

class PdfFileTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;

  // The program's output when it is installed (scripts/ensure-packages installs it), or none.
  static std::optional<ChildResult> run_tool(const std::vector<std::string>& words) {
    // The tool is looked for in /usr/bin, not along PATH. No result means it is not there, which
    // lets a caller skip; a tool that ran and failed still gives a result to check.
    const fs::path program = fs::path("/usr/bin") / words.front();
    if (!fs::exists(program)) return std::nullopt;
    ChildRun run;
    run.program = words;
    run.program[0] = program.string();
    run.null_input = true;
    return run_child(run);
  }
};

TEST_F(PdfFileTest, WritesANewFileThatReadersAccept) {
  const fs::path packet = folder.path() / "pages.pdf";
  // The arrow brings in the three notice lines, so the first text takes 3 + 2 + 70 = 75 lines: 62
  // on one page and 13 on the next. Finding l69 below shows the text went on past the page break.
  const std::vector<std::string> texts = {"EXHIBIT A\nThe note (memory/plan.md) as sealed.\n" + lines(70),
                                          "CERTIFICATION\nI certify \u2192 this."};
  EXPECT_EQ(write_new(packet, texts), packet);
  EXPECT_EQ(read_file(packet), render(texts));
  struct stat st {};
  ASSERT_EQ(::stat(packet.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const fs::path card = folder.path() / "card.pdf";
  write_new(card, {"Receipt stamp"}, vector_file("seal.png"));

  const auto checked = run_tool({"qpdf", "--check", packet.string()});
  // Skipping ends the test here, but the checks of the bytes and the mode have already run.
  if (!checked) GTEST_SKIP() << "qpdf is not installed; scripts/ensure-packages installs it";
  EXPECT_EQ(checked->exit_code, 0) << checked->out << checked->err;
  const auto card_checked = run_tool({"qpdf", "--check", card.string()});
  EXPECT_EQ(card_checked->exit_code, 0) << card_checked->out << card_checked->err;
  const auto text = run_tool({"pdftotext", "-layout", packet.string(), "-"});
  if (!text) GTEST_SKIP() << "pdftotext is not installed; scripts/ensure-packages installs it";
  EXPECT_EQ(text->exit_code, 0) << text->err;
  EXPECT_NE(text->out.find("The note (memory/plan.md) as sealed."), std::string::npos) << text->out;
  EXPECT_NE(text->out.find("I certify <U+2192> this."), std::string::npos) << text->out;
  EXPECT_NE(text->out.find("l69"), std::string::npos) << text->out;
}

TEST_F(PdfFileTest, LeavesWhatIsAlreadyThereAsItWas) {
  const fs::path there = folder.path() / "there.pdf";
  { std::ofstream(there) << "the person's own file"; }
  EXPECT_THROW(write_new(there, {"new"}), FileExists);
  EXPECT_EQ(read_file(there), "the person's own file");
  // A link at the name is never written through.
  const fs::path target = folder.path() / "target.txt";
  { std::ofstream(target) << "kept"; }
  const fs::path link = folder.path() / "link.pdf";
  fs::create_symlink(target, link);
  EXPECT_THROW(write_new(link, {"new"}), FileExists);
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_TRUE(fs::is_symlink(link));
  // exists() follows a link, so it reports nothing at a dangling one. write_new must still refuse
  // because the name is taken, and must not create the file the link points to.
  const fs::path dangling = folder.path() / "dangling.pdf";
  fs::create_symlink(folder.path() / "nowhere.pdf", dangling);
  EXPECT_THROW(write_new(dangling, {"new"}), FileExists);
  EXPECT_FALSE(fs::exists(folder.path() / "nowhere.pdf"));
}

TEST_F(PdfFileTest, ARefusalLeavesNoFile) {
  const fs::path path = folder.path() / "refused.pdf";
  EXPECT_THROW(write_new(path, {"tab\there"}), NotPrintable);
  EXPECT_THROW(write_new(path, {"fine"}, vector_file("rgba.png")), Error);
  // symlink_status looks at the name itself, so a link left behind would count as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  try {
    write_new(folder.path() / "no-such-folder" / "x.pdf", {"fine"});
    ADD_FAILURE() << "written into a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::system);
  }
}

TEST_F(PdfFileTest, ReadsTheSealPictureFromTheAssetsFolder) {
  { std::ofstream(folder.path() / std::string(SEAL_PICTURE), std::ios::binary) << vector_file("seal.png"); }
  EXPECT_EQ(seal_png(folder.path()), vector_file("seal.png"));
  try {
    seal_png(folder.path() / "missing");
    ADD_FAILURE() << "a missing picture was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::system);
  }
}

}  // namespace
}  // namespace desktop::pdf
