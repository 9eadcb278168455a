// A track's committed copy read back from the card: the TOC, the info and
// format DB files and their data files, then every record and entry lookup
// the loaded track offers. The first byte of the input picks the file that
// gets the rest; the other files of the copy come from valid seeds.

#include <boost/archive/binary_oarchive.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "vmark/trackvault/TrackImpl.h"

namespace {

namespace fs = boost::filesystem;
using vmark::trackvault::Blob;
using vmark::trackvault::DataFormatVersion;
using vmark::trackvault::FileManager;
using vmark::trackvault::Track;

const fs::path& Root() {
  static const fs::path root = [] {
    char tmpl[] = "/tmp/trackvault-fuzz-track-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
      std::abort();
    return fs::path(tmpl);
  }();
  return root;
}

template <class T>
void WriteArchive(const fs::path& p, const T& value,
                  std::ios_base::openmode extra = std::ios::trunc) {
  std::ofstream out(p.string(), std::ios::binary | extra);
  boost::archive::binary_oarchive ar(out);
  ar << value;
}

// A valid copy: two records, an info entry and a format entry.
void WriteValidCopy(const fs::path& copy) {
  fs::create_directories(copy);
  WriteArchive(copy / "TOC", std::vector<unsigned int>{1, 2});
  WriteArchive(copy / "INFOS", std::string("info"));
  {
    std::ofstream out((copy / "INFODB").string(), std::ios::binary | std::ios::trunc);
    boost::archive::binary_oarchive ar(out);
    ar << std::vector<unsigned int>{0} << std::vector<unsigned int>{0};
  }
  WriteArchive(copy / "FORMATS", DataFormatVersion("fmt", 1));
  {
    std::ofstream out((copy / "FORMATDB").string(), std::ios::binary | std::ios::trunc);
    boost::archive::binary_oarchive ar(out);
    ar << std::vector<unsigned int>{1} << std::vector<unsigned int>{0};
  }
  std::ofstream((copy / "COMMIT").string()).close();
}

const char* const kFiles[] = {"TOC", "INFODB", "INFOS", "FORMATDB", "FORMATS"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::shared_ptr<FileManager> fm = [] {
    FileManager::Options ring;
    ring.numFiles = 1;
    ring.blocksPerFile = 1;
    auto store = boost::make_shared<FileManager>((Root() / "data").string(), ring);
    Blob a("a", 1), b("b", 1);
    store->write(a);
    store->write(b);
    store->flush();
    return store;
  }();
  if (size == 0)
    return 0;
  const fs::path track = Root() / "db" / "1";
  fs::remove_all(track);
  WriteValidCopy(track / "TRUE");
  {
    std::ofstream out((track / "TRUE" / kFiles[data[0] % 5]).string(),
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  try {
    vmark::trackvault::TrackOptions quiet;
    quiet.dbWriterPeriod = std::chrono::hours(1);
    auto t = Track::Impl::open(track, fm, quiet);
    for (unsigned i = 0; i <= t->size(); ++i) {
      t->seekg(i);
      try {
        std::string info;
        t->getInfo(info);
      } catch (const std::exception&) {
      }
      try {
        t->getFormat();
      } catch (const std::exception&) {
      }
      if (i < t->size()) {
        Blob record;
        t->read(record);
      }
    }
    t->eraseRange(0, 1);
  } catch (const std::exception&) {
  }
  return 0;
}
