/*
 * Tests the environment commands: environment_check lists the required pieces with their state,
 * and environment_install runs pkcon to install FFmpeg. It also tests the helpers
 * environment_items, environment_to_json and check_cloud_service, which build that list and probe
 * the cloud readiness endpoint. The fixture narrows PATH to two temporary folders, so the only
 * pkcon and ffmpeg found are the scripts a test writes there; TearDown puts PATH back. FakeReadyz
 * starts a local HTTPS server in Python with a fresh certificate, so check_cloud_service meets
 * real HTTP answers.
 */
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/environment_commands.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::write_executable;
using testing::LogCapture;
using testing::StateFixture;
using testing::TempDir;

// PATH holds only a folder for a stand-in pkcon and a folder where it "installs" the tools, so the machine's
// own FFmpeg stays out of sight.
class EnvironmentCommands : public StateFixture {
 protected:
  // PATH is saved first, as empty text when unset, and then overwritten with setenv's replace flag
  // set.
  void SetUp() override {
    StateFixture::SetUp();
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    fs::create_directories(stubs_.path() / "tools");
    ::setenv("PATH", (stubs_.path().string() + ":" + (stubs_.path() / "tools").string()).c_str(), 1);
  }
  // Restores the saved PATH so later tests find the machine's programs again.
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // A pkcon that records its arguments, writes the two tools when `installs` and exits with `code`.
  void stub_pkcon(bool installs, int code) {
    // Each recorded argument is followed by a space, so the expected text ends in one. With
    // installs, the script creates ffmpeg and ffprobe as empty executable shell scripts in the
    // tools folder, which is on PATH.
    std::string body = "#!/bin/sh\nprintf '%s ' \"$@\" > '" + (stubs_.path() / "pkcon-args").string() + "'\n";
    if (installs) {
      for (const char* tool : {"ffmpeg", "ffprobe"}) {
        const std::string target = (stubs_.path() / "tools" / tool).string();
        body += "printf '#!/bin/sh\\n' > '" + target + "'\n/bin/chmod +x '" + target + "'\n";
      }
    }
    body += "exit " + std::to_string(code) + "\n";
    write_executable(stubs_.path() / "pkcon", body);
  }

  // Returns the first item of the check, which is the FFmpeg one, or a null JSON value when no
  // answer came.
  ordered_json ffmpeg_item() {
    auto answer = call("environment_check");
    EXPECT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");
    return answer ? answer->value["items"][0] : ordered_json();
  }

  // Falls back to a default Answer when none came, after the expectation has already failed.
  testing::Answer install(const std::string& what) {
    auto answer = call("environment_install", {{"what", what}});
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(testing::Answer{});
  }

  // Builds the JSON of an INVALID_INPUT command error with the given message, the shape every
  // install refusal is compared against.
  static ordered_json refusal(const std::string& message) {
    return core::ipc_error_to_json(core::command_error(core::IpcErrorCode::InvalidInput, message));
  }

  TempDir stubs_;
  std::string saved_path_;
};

// With a pkcon on PATH but no tools yet, FFmpeg is missing but fixable and readiness is false;
// item ids come in a fixed order.
TEST_F(EnvironmentCommands, MissingThenInstalledThenOfferedARestart) {
  stub_pkcon(true, 0);
  auto check = call("environment_check");
  ASSERT_TRUE(check && check->resolved);
  EXPECT_EQ(check->value["ready"], false);
  std::vector<std::string> ids;
  for (const auto& item : check->value["items"]) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"ffmpeg", "faces", "cloud", "session"}));
  EXPECT_EQ(
      check->value["items"][0].dump(),
      R"({"id":"ffmpeg","label":"FFmpeg","purpose":"Leer y exportar video, audio, subtítulos, miniaturas y el )"
      R"(seguimiento de cámara.","ok":false,"detail":"Falta. Lumivane puede instalarlo (gratuito, unos 100 MB).",)"
      R"("fixable":true,"restart":false})");
  EXPECT_EQ(check->value["items"][2]["detail"], "Esta copia no tiene configurado el servicio de Lumivane.");
  EXPECT_EQ(check->value["items"][3]["detail"], "Inicia sesión con Google para usar la IA.");

  // The id is matched exactly: FFmpeg with capitals is refused before pkcon runs, which the absent
  // pkcon-args file shows.
  EXPECT_EQ(install("FFmpeg").value, refusal("Eso no lo puede instalar Lumivane."));
  EXPECT_FALSE(fs::exists(stubs_.path() / "pkcon-args"));

  // A successful install resolves true and calls pkcon non-interactively with the package name
  // ffmpeg.
  const auto installed = install("ffmpeg");
  EXPECT_TRUE(installed.resolved);
  EXPECT_EQ(installed.value, true);
  EXPECT_EQ(test_support::read_file(stubs_.path() / "pkcon-args"),
            "--plain --noninteractive install ffmpeg ");

  // The stored toolchain is never replaced: the tools now found wait for a restart.
  const ordered_json after = ffmpeg_item();
  EXPECT_EQ(after["detail"], "Ya está instalado: reinicia Lumivane para usarlo.");
  EXPECT_EQ(after["restart"], true);
  EXPECT_EQ(after["fixable"], false);
}

// The script exits 1 but leaves the tools behind, and the answer is still true, because only the
// tools found afterwards count.
TEST_F(EnvironmentCommands, TheAnswerDependsOnTheToolsFoundNotOnPkconsExitCode) {
  stub_pkcon(true, 1);
  EXPECT_EQ(install("ffmpeg").value, true);

  // Now the tools are gone and pkcon exits 0 without installing. The install rejects, and exactly
  // one warning is logged, carrying code=0.
  fs::remove_all(stubs_.path() / "tools");
  stub_pkcon(false, 0);
  LogCapture log("lumivane_desktop_lib=warn");
  const auto failed = install("ffmpeg");
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.value, refusal("No se pudo instalar FFmpeg. Revisa tu conexión y vuelve a intentarlo."));
  const auto warnings = log.matching("pkcon did not leave ffmpeg installed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr("code=0"));
}

// No pkcon is on PATH here, so FFmpeg is not fixable, and both the check and the install name the
// package to install by hand.
TEST_F(EnvironmentCommands, WithoutPackageKitTheUserIsToldWhichPackageToInstall) {
  EXPECT_EQ(
      ffmpeg_item()["detail"],
      "Falta. Instala el paquete «ffmpeg» de Debian (por ejemplo: sudo apt install ffmpeg) y vuelve aquí.");
  EXPECT_EQ(ffmpeg_item()["fixable"], false);
  EXPECT_EQ(
      install("ffmpeg").value,
      refusal("Este equipo no tiene PackageKit. Instala el paquete «ffmpeg» de Debian (por ejemplo: sudo apt "
              "install ffmpeg)."));

  // A pkcon that cannot be started.
  test_support::write_file(stubs_.path() / "pkcon", "#!/bin/sh\n");
  // The file gains owner execute and loses owner read, then its content is replaced by bytes that
  // are no runnable program. Starting it therefore fails, and the install reports that PackageKit
  // could not be started.
  fs::permissions(stubs_.path() / "pkcon", fs::perms::owner_exec, fs::perm_options::add);
  fs::permissions(stubs_.path() / "pkcon", fs::perms::owner_read, fs::perm_options::remove);
  write_executable(stubs_.path() / "tools" / "x", "");
  test_support::write_file(stubs_.path() / "pkcon",
                           "\x7F"
                           "ELF broken");
  EXPECT_EQ(install("ffmpeg").value, refusal("No pude iniciar PackageKit."));
}

// environment_items works on a probe alone: with the toolchain already in the state, FFmpeg reads
// as installed whatever PATH holds. A missing face detector changes only its own detail, never
// readiness. Readiness follows the cloud result: ready with a connected cloud and a false last
// argument, not ready with a failed cloud and a true one. A true last argument gives the session
// item its signed-in detail.
TEST(EnvironmentItems, StoredToolsWinAndOnlyFfmpegAndCloudDecideReadiness) {
  media::EnvironmentProbe probe;
  probe.toolchain_in_state = true;
  probe.face_detector_ok = false;
  const auto items = media::environment_items(probe, {true, "Conectado."}, false);
  EXPECT_EQ(items[0].detail, "Instalado.");
  EXPECT_EQ(items[1].label, "Detector de rostros");
  EXPECT_EQ(items[1].detail,
            "Este equipo no lo ofrece (falta el paquete «opencv-data»); lo demás funciona igual.");
  EXPECT_EQ(media::environment_to_json(items)["ready"], true);
  EXPECT_EQ(media::environment_to_json(media::environment_items(probe, {false, "x"}, true))["ready"], false);
  probe.face_detector_ok = true;
  EXPECT_EQ(media::environment_items(probe, {}, true)[1].detail, "Disponible.");
  EXPECT_EQ(media::environment_items(probe, {}, true)[3].detail, "Sesión iniciada.");
}

// A readiness endpoint on 127.0.0.1 over TLS with a certificate made for the test: 204 at /api/readyz, 404
// anywhere else.
class FakeReadyz {
 public:
  FakeReadyz() {
    const auto cert = dir_.path() / "cert.pem";
    const auto key = dir_.path() / "key.pem";
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl failed");
    // The server binds port 0 so the system picks a free port, then prints its pid and that port
    // on one line.
    test_support::write_file(dir_.path() / "server.py", R"(import http.server, os, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204 if self.path == '/api/readyz' else 404)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'ok')
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(os.getpid(), server.server_address[1], flush=True)
server.serve_forever()
)");
    const std::string run = "python3 '" + (dir_.path() / "server.py").string() + "' '" + cert.string() +
                            "' '" + key.string() + "'";
    // fscanf blocks until that first line arrives, so the server is listening before the
    // constructor returns; anything other than two numbers throws.
    pipe_ = ::popen(run.c_str(), "r");
    if (pipe_ == nullptr || std::fscanf(pipe_, "%d %d", &pid_, &port_) != 2)
      throw std::runtime_error("no server");
    ca_file_ = cert.string();
  }
  // The server is stopped first because pclose waits for the command to end and would otherwise
  // block on a server that runs forever.
  ~FakeReadyz() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  // The base URL ends with a slash. With the default folder api the readiness path lands on
  // /api/readyz, and any other folder gets 404.
  std::optional<ParsedUrl> base(std::string_view folder = "api") const {
    return ParsedUrl::parse("https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(folder) + "/");
  }
  const std::string& ca_file() const { return ca_file_; }

 private:
  TempDir dir_;
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  int port_ = 0;
  std::string ca_file_;
};

// Only the 204 answer counts as connected; the 404 is reported with its status code.
TEST(CloudCheck, ReadinessAnswersBecomeDetails) {
  const FakeReadyz ready;
  const auto ok = check_cloud_service(ready.base(), ready.ca_file());
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.detail, "Conectado.");

  const auto not_found = check_cloud_service(ready.base("other"), ready.ca_file());
  EXPECT_FALSE(not_found.ok);
  EXPECT_EQ(not_found.detail, "El servicio respondió 404.");

  // Without the test's authority the certificate is not trusted: a transport failure.
  EXPECT_EQ(check_cloud_service(ready.base(), std::nullopt).detail,
            "Sin conexión con el servicio. Revisa tu internet.");
  // Port 1 has no listener here, and a refused connection gives the same transport message as an
  // untrusted certificate.
  EXPECT_EQ(check_cloud_service(ParsedUrl::parse("https://127.0.0.1:1/api/"), ready.ca_file()).detail,
            "Sin conexión con el servicio. Revisa tu internet.");
  // With no URL configured the detail says the service is not set up.
  EXPECT_EQ(check_cloud_service(std::nullopt, std::nullopt).detail,
            "Esta copia no tiene configurado el servicio de Lumivane.");
}

}  // namespace
}  // namespace lumivane::desktop
