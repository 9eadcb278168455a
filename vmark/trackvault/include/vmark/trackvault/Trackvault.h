#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <vector>

#include "vmark/trackvault/FileManager.h"
#include "vmark/trackvault/Recording.h"

namespace vmark::trackvault {

// The store of recordings: the block store on the data path and one
// directory per recording under the DB path.
//
// Opening refuses equal data and DB paths (compared absolute and normalised)
// before anything is created, and a data path that another process holds
// open (an advisory lock). The destructor writes every record to disk before
// it releases the recordings, so the tracks' final commits name all of them.
// Thread-safe (one recursive lock); owns its recordings and hands out weak
// pointers.
class Trackvault : private boost::noncopyable {
 public:
  class Impl;
  class CreateKey {
    friend class Trackvault;
    CreateKey() = default;
  };

  // Explicit sizes in place of the percentage: the block store's ring and
  // the tracks' DB-writer period.
  struct Options {
    FileManager::Options ring;
    TrackOptions track;
  };

  static boost::shared_ptr<Trackvault> create(const boost::filesystem::path& data_path,
                                              const boost::filesystem::path& db_path,
                                              unsigned int max_percent_disk_usage);
  static boost::shared_ptr<Trackvault> create(const boost::filesystem::path& data_path,
                                              const boost::filesystem::path& db_path,
                                              const Options& options);
  Trackvault(const CreateKey& key, const boost::filesystem::path& data_path,
             const boost::filesystem::path& db_path, unsigned int max_percent_disk_usage);
  Trackvault(const CreateKey& key, const boost::filesystem::path& data_path,
             const boost::filesystem::path& db_path, const Options& options);
  virtual ~Trackvault();

  boost::weak_ptr<Recording> newRecording();
  void eraseRecording(unsigned int id);
  std::vector<boost::weak_ptr<Recording>> getRecordings() const;

 private:
  static Recording::CreateKey recordingCreateKey() { return Recording::CreateKey(); }
  static Recording::ImplKey recordingImplKey() { return Recording::ImplKey(); }

  boost::shared_ptr<Impl> mpImpl;
};

}  // namespace vmark::trackvault
