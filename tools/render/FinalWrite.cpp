// SPDX-License-Identifier: GPL-3.0-or-later
#include "FinalWrite.h"

#include "ProcessorSetup.h"
#include "Report.h"

#include <unistd.h>

namespace orlisk::render
{
namespace
{
// The files a render replaced, each with what it held before (a hard link to the old file, or a
// copy where the disk takes no links), so that a failure later on can put them all back.
class Replaced
{
public:
    Replaced() = default;
    Replaced (const Replaced&) = delete;
    Replaced& operator= (const Replaced&) = delete;

    // What was there is no longer needed once everything is in place.
    ~Replaced()
    {
        for (const auto& f : files)
            f.before.deleteFile();
    }

    // Keeps what `file` holds now; false when that cannot be kept (then it must not be replaced).
    bool keep (const juce::File& file)
    {
        Entry entry { file, {}, file.existsAsFile() };
        if (entry.existed)
        {
            entry.before = file.getParentDirectory().getNonexistentChildFile ("." + file.getFileName(), ".before", false);
            if (::link (file.getFullPathName().toRawUTF8(), entry.before.getFullPathName().toRawUTF8()) != 0
                && ! file.copyFileTo (entry.before))
                return false;
        }
        files.push_back (entry);
        return true;
    }

    // Puts back what each file held, the last replaced first.
    void putBack()
    {
        for (auto f = files.rbegin(); f != files.rend(); ++f)
        {
            if (f->existed)
                f->before.replaceFileIn (f->file);
            else if (! f->file.isDirectory())
                f->file.deleteFile();
        }
        files.clear();
    }

private:
    struct Entry
    {
        juce::File file, before;
        bool existed = false;
    };
    std::vector<Entry> files;
};
} // namespace

RenderResult writeResults (const RenderOptions& options, HalvernOrliskAudioProcessor& processor,
                           const RenderSummary& summary, const RenderTrace& trace, juce::TemporaryFile& output)
{
    // The preset, the report and the picture go first, so a failure leaves no output; a failure
    // of the output afterwards puts them back.
    Replaced replaced;
    const auto failed = [&replaced] (const RenderResult& why) {
        replaced.putBack();
        return why;
    };

    if (options.writePreset != juce::File())
    {
        if (! replaced.keep (options.writePreset))
            return failed (failure (exitFileError, "cannot write the preset '" + options.writePreset.getFullPathName() + "'"));
        if (auto result = writePresetFile (processor, options.writePreset); result.exitCode != exitOk)
            return failed (result);
    }

    if (options.report != juce::File()
        && ! (replaced.keep (options.report) && writeReport (options.report, summaryJson (summary))))
        return failed (failure (exitFileError, "cannot write the report '" + options.report.getFullPathName() + "'"));

    if (options.picture != juce::File()
        && ! (replaced.keep (options.picture) && writePicture (trace, summary, options.picture)))
        return failed (failure (exitFileError, "cannot write the picture '" + options.picture.getFullPathName() + "'"));

    if (! output.overwriteTargetFileWithTemporary())
        return failed (failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "'"));
    return {};
}

} // namespace orlisk::render
