// Converts between PNGs and the picture blocks built into SPLASH.EXE, and checks blocks.
#include "picture_file.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
	CLI::App app("Converts between 320x200 PNGs and picture blocks, and checks blocks.",
	             "picblock");
	app.require_subcommand(1);

	std::string in, out;
	CLI::App *import_cmd = app.add_subcommand("import", "PNG to picture block");
	import_cmd->add_option("IN.png", in, "320x200 PNG, at most 256 colours")->required();
	import_cmd->add_option("OUT", out, "picture block to write")->required();

	CLI::App *export_cmd = app.add_subcommand("export", "picture block to indexed PNG");
	export_cmd->add_option("IN", in, "picture block")->required();
	export_cmd->add_option("OUT.png", out, "PNG to write")->required();

	CLI::App *check_cmd =
	    app.add_subcommand("check", "say whether a file is a valid picture block");
	check_cmd->add_option("IN", in, "file to check")->required();

	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		return app.exit(e) == 0 ? 0 : 2;
	}

	try {
		if (import_cmd->parsed()) {
			picture::write_block(out, picture::read_png(in));
		} else if (export_cmd->parsed()) {
			picture::write_png(out, picture::read_block(in));
		} else {
			picture::Figures f = picture::figures(picture::read_block(in));
			std::printf("%s: valid picture block\n", in.c_str());
			std::printf("colours used: %d\n", f.colours_used);
			std::printf("background (index 0): %.2f%% (%d of %zu pixels)\n",
			            100.0 * f.background / picture::pixel_count, f.background,
			            picture::pixel_count);
			std::printf("palette range: %d..%d\n", f.palette_min, f.palette_max);
		}
	} catch (const std::exception &e) {
		std::fprintf(stderr, "picblock: %s\n", e.what());
		return 1;
	}
	return 0;
}
