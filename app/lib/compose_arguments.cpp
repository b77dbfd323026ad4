/*
 * Sorts command-line words into a composer request or a send's options. AsksForComposer decides
 * whether the words are for a composer, AbsoluteFileArguments prepares them for a process with
 * another working directory, and ParseComposeArguments fills the request. TakesValue tells the
 * last two which words are followed by a value, so both step over values in the same way.
 * ParseSendArguments works apart from them with its own list of options.
 */
#include "app/lib/compose_arguments.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

bool TakesFile(const std::string& option) { return option == "--attach" || option == "--body-file"; }
// An option left out here is refused by ParseComposeArguments as an unknown word.
bool TakesValue(const std::string& option)
{
    return TakesFile(option) || option == "--to" || option == "--cc" || option == "--bcc" || option == "--subject";
}

std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    // Without a working directory that fits the buffer, the path is passed on as given.
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

bool AsksForComposer(const std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    return args[0] == "--compose" || (args.size() == 1 && LooksLikeMailto(args[0]));
}

std::vector<std::string> AbsoluteFileArguments(const std::vector<std::string>& args)
{
    std::vector<std::string> out = args;
    // Values are skipped, so in "--subject --attach x" the second word is the subject and x is
    // left alone. An option at the very end has no value to change; ParseComposeArguments reports
    // it.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (TakesFile(out[i]))
            out[i + 1] = Absolute(out[i + 1]), ++i;
        else if (TakesValue(out[i]))
            ++i;
    return out;
}

bool ParseComposeArguments(const std::vector<std::string>& args, ComposeRequest& request, std::string& error)
{
    request = ComposeRequest{};
    std::size_t i = !args.empty() && args[0] == "--compose" ? 1 : 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (LooksLikeMailto(a)) {
            MailtoRequest link;
            if (!ParseMailto(a, link, error))
                return false;
            MailtoRequest& f = request.fields;
            f.to.insert(f.to.end(), link.to.begin(), link.to.end());
            f.cc.insert(f.cc.end(), link.cc.begin(), link.cc.end());
            f.bcc.insert(f.bcc.end(), link.bcc.begin(), link.bcc.end());
            // A link's subject does not replace one already set, whereas a later --subject does;
            // bodies are joined with nothing between them.
            if (f.subject.empty())
                f.subject = link.subject;
            f.body += link.body;
            f.attachments.insert(f.attachments.end(), link.attachments.begin(), link.attachments.end());
            f.problems.insert(f.problems.end(), link.problems.begin(), link.problems.end());
            f.ignored.insert(f.ignored.end(), link.ignored.begin(), link.ignored.end());
            continue;
        }
        if (!TakesValue(a)) {
            error = "Unknown word for the composer: " + a;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value.";
            return false;
        }
        // TakesValue has passed the option, so the last branch below can only be --attach.
        const std::string& v = args[++i];
        if (a == "--to")
            for (std::string& m : SplitAddressField(v))
                request.fields.to.push_back(m);
        else if (a == "--cc")
            for (std::string& m : SplitAddressField(v))
                request.fields.cc.push_back(m);
        else if (a == "--bcc")
            for (std::string& m : SplitAddressField(v))
                request.fields.bcc.push_back(m);
        else if (a == "--subject")
            request.fields.subject = v;
        else if (a == "--body-file")
            request.bodyFile = Absolute(v);
        else
            request.files.push_back(Absolute(v));
    }
    return true;
}

bool ParseSendArguments(const std::vector<std::string>& args, SendOptions& options, std::string& error)
{
    options = SendOptions{};
    std::size_t i = 0;
    if (!args.empty() && args[0] == "--queue") {
        options.bQueue = true;
        i = 1;
    }
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The first other word ends the options: "--cc A Name Addr" stops at i = 2 and leaves Name
        // and Addr as positional words, and a later "--cc" would be positional too.
        if (a != "--cc" && a != "--bcc" && a != "--attach")
            break;
        if (i + 1 >= args.size()) {
            error = a + " needs a value.";
            return false;
        }
        const std::string& v = args[++i];
        (a == "--cc" ? options.cc : a == "--bcc" ? options.bcc : options.attach).push_back(v);
    }
    options.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return true;
}
