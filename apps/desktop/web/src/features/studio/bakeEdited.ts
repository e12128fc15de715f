import type { EditedFrame } from "../../ipc/types";

/** Edited copies of the listed photos for a delivery. Studio edits do not exist in this build: none. */
export const bakeEdited: (assetIds: readonly string[]) => Promise<EditedFrame[]> = async () => [];
