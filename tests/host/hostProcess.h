// radkym-host run as a process of its own (under the emulator on the 32-bit
// target), for the tests in which several processes share one database
// file: start it, let it run beside others, and collect what it printed.
#ifndef RADKYM_TESTS_HOST_HOSTPROCESS_H
#define RADKYM_TESTS_HOST_HOSTPROCESS_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

class HostProcess {
public:
    // Starts radkym-host with the arguments; its output goes to files in
    // `folder` named after `name`.
    HostProcess(const std::string& folder, const std::string& name, const std::vector<std::string>& arguments)
        : out_(folder + "/" + name + ".out"), err_(folder + "/" + name + ".err")
    {
        std::vector<std::string> words;
        std::istringstream emulator(RADKYM_EMULATOR);
        for (std::string word; emulator >> word;)
            words.push_back(word);
        words.push_back(RADKYM_HOST_PROGRAM);
        words.insert(words.end(), arguments.begin(), arguments.end());
        command_ = words;
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0)
            ::_exit(126);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    ~HostProcess() { wait(); }

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Waits for the end; the exit status, or -1 when it did not exit.
    int wait()
    {
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0) {
            }
            pid_ = 0;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }

    std::string out() { return wait(), read(out_); }
    std::string err() { return wait(), read(err_); }

    // The command line, for failure messages.
    std::string command() const
    {
        std::string text;
        for (const std::string& word : command_)
            text += (text.empty() ? "" : " ") + word;
        return text;
    }

private:
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string out_;
    std::string err_;
    std::vector<std::string> command_;
    pid_t pid_ = 0;
    int status_ = -1;
};

#endif
