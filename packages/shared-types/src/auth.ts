export interface AuthUser {
  /** The identity platform's user id; also the owner of the user's projects. */
  subject: string;
  email: string | null;
  name: string | null;
  pictureUrl: string | null;
}

/** Who is signed in and until when. It never carries a token. */
export interface AuthStatus {
  authenticated: boolean;
  user: AuthUser | null;
  /** Unix seconds. */
  expiresAt: number | null;
}
